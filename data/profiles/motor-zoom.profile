# Motorised 30x zoom block: focus and zoom move, the lens reports a focus statistic.
name motor-zoom
version IPC-ZOOM-30X V2.1
daynight 0
af_statistic 1200
zoom_step 512
focus_step 100

dynamic 49 default 5 items 1 3 5 7 9 11 13 15 17 19 21 23 25 27 29
dynamic 50 default 9 items 1 3 5 7 9 11 13 15 17 19 21 23 25 27 29
dynamic 1536 default 0 items 0 1 2         # focus mode auto / manual / semi-auto
dynamic 1537 default 3 items 1 2 3 4 5     # focus near limit
dynamic 1571 default 2 items 1 2 3         # zoom speed
dynamic 82 attr 1 default 256              # iris position: a window, no value list
dynamic 2368 default 2 items 0 1 2
dynamic 144 default 0 items 0 1 2 3

value 1568 16384   # zoom position at 1x
value 1552 5000    # focus position
value 82 256
