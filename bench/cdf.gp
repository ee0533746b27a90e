# SPDX-License-Identifier: GPL-3.0-or-later
# The share of moves answered within each round trip, a curve for each server or bridge, from
# data: a block for each, headed by its title, of "round trip in µs, share" rows. Drawn into
# picture as SVG, with heading as its title. velmar_bench sets data, picture and heading.
stats data using 1 nooutput
set terminal svg size 800,460 noenhanced font "sans,13" background "white"
set output picture
set encoding utf8
set title heading
set logscale x
set xlabel "move round trip, µs (log scale)"
set ylabel "share of the moves answered within it"
set yrange [0:1]
set grid
set key bottom right
plot for [block=0:STATS_blocks - 1] data index block using 1:2 with lines linewidth 2 \
    title columnheader(1)
