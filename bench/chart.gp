# The bench's chart: time per line and peak resident memory against the number of
# lines, for VEK and each peer, on the random words, file to file. bench/run.sh draws
# it from the data file it writes (bench-words.dat in the build tree):
#
#   gnuplot -e "data='build-bench/bench-words.dat'; out='doc/bench.svg'; cores='15'" bench/chart.gp
#
# (`note` adds to the title: bench/run.sh says there that a run was a short one.)
# The data's columns: lines, the lines' label (100k, 1M, ...), the median seconds per
# line of VEK, GNU sort --parallel=1, GNU sort with its threads and the Rust coreutils
# sort, then the four peak resident memories in MB. A name ending in .png gives a PNG,
# any other an SVG.
if (!exists("data")) data = 'bench-words.dat'
if (!exists("out")) out = 'bench.svg'
if (!exists("cores")) cores = '?'
if (!exists("note")) note = ''
if (out[strlen(out) - 3:] eq '.png') {
  set terminal pngcairo size 1200,480 font "sans,10"
} else {
  set terminal svg size 1200,480 dynamic font "sans,11" background rgb "white"
}
set output out
set multiplot layout 1,2 title sprintf("random words, file to file (%s cores)%s", cores, note)
stats data using 1 nooutput
set logscale x
set xrange [STATS_min / 2 : STATS_max * 2]
set xlabel "lines"
set grid
set key below horizontal maxrows 2 Left reverse width 2
set style data linespoints
set linetype 1 lc rgb "#1f5fa8" lw 2 pt 7
set linetype 2 lc rgb "#b8860b" lw 1.5 pt 5
set linetype 3 lc rgb "#cc6600" lw 1.5 pt 9
set linetype 4 lc rgb "#7a3d8f" lw 1.5 pt 13
set ylabel "time per line, µs (median)"
set yrange [0:*]
plot data using 1:($3 * 1e6):xtic(2) title "VEK", \
     '' using 1:($4 * 1e6) title "GNU sort --parallel=1", \
     '' using 1:($5 * 1e6) title "GNU sort, its threads", \
     '' using 1:($6 * 1e6) title "Rust coreutils sort, its threads"
set logscale y
set yrange [*:*]
set ylabel "peak resident memory, MB"
plot data using 1:7:xtic(2) title "VEK", \
     '' using 1:8 title "GNU sort --parallel=1", \
     '' using 1:9 title "GNU sort, its threads", \
     '' using 1:10 title "Rust coreutils sort, its threads"
unset multiplot
