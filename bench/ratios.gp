# SPDX-License-Identifier: GPL-3.0-or-later
# Paired ratios round by round, a line for each figure, from data: a header of titles, then a
# row for each round of its number and a ratio for each figure. Drawn into picture as SVG, with
# heading as its title, on a log scale, so that twice and half stand as far from the dashed line
# at 1, where both are level. velmar_bench sets data, picture and heading.
stats data using 1 nooutput
set terminal svg size 800,460 noenhanced font "sans,13" background "white"
set output picture
set encoding utf8
set title heading
set xlabel "round"
set ylabel "ratio, paired within the round (log scale)"
set logscale y
set xtics 1
set grid
set key below
plot for [column=2:STATS_columns] data using 1:column with linespoints linewidth 2 \
        title columnheader(column), \
    1 with lines dashtype 2 linecolor "black" notitle
