# Fixed-lens day/night camera: the simulated pipeline's default sensor.
name fixed-lens
version SIM-SENSOR V1.0.0
daynight 0
af_statistic 0

# Shutter choices are indexes into the exposure-time ladder; every other step is supported.
# A fixed lens has no focus, so no focus near limit is reported.
dynamic 49 default 5 items 1 3 5 7 9 11 13 15 17 19           # max shutter
dynamic 50 default 7 items 1 3 5 7 9 11 13 15 17 19 21 23 25  # fixed shutter
dynamic 2368 default 0 items 0 1 2                            # WDR off / on / auto
dynamic 144 default 0 items 0 1 2 3                           # day/night auto / day / night / schedule
dynamic 768 default 0 items 0 1 2 3                           # white balance modes
