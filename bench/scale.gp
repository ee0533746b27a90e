# SPDX-License-Identifier: GPL-3.0-or-later
# The tables series against the tables at once (log scale), from data: a header, then a row for
# each count of tables: the count, then each figure's median, lowest and highest over the runs,
# for p99, p99.9, memory per table, and CPU per move of the gateway, the table servers and all.
# which: latency, memory or cpu. Drawn into picture as SVG, with heading as its title; draw.py
# sets data, picture, heading and which.
set terminal svg size 800,460 noenhanced font "sans,13" background "white"
set output picture
set encoding utf8
set title heading
set logscale x
set xlabel "tables at once (log scale)"
set grid
set key top right
set xrange [0.7:7000]
if (which eq "latency") {
    set ylabel "move round trip, ms"
    set yrange [0:*]
    plot data using 1:2:3:4 with yerrorlines linewidth 2 title "p99", \
         data using 1:5:6:7 with yerrorlines linewidth 2 title "p99.9"
} else { if (which eq "memory") {
    set ylabel "MiB per table (PSS of the gateway and the table servers)"
    set yrange [0:*]
    plot data using 1:8:9:10 with yerrorlines linewidth 2 title "per table", \
         1.5 with lines dashtype 2 linecolor "black" title "goal"
} else {
    set ylabel "processor time per move, µs"
    set yrange [0:*]
    plot data using 1:11:12:13 with yerrorlines linewidth 2 title "gateway", \
         data using 1:14:15:16 with yerrorlines linewidth 2 title "table servers", \
         data using 1:17:18:19 with yerrorlines linewidth 2 title "all, load generators included"
} }
