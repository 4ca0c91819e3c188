# Thermal sensor of a double-sensor camera (second channel): no day/night, no WDR.
name thermal
version SIM-THERMAL V1.2.0
daynight 0
af_statistic 0

dynamic 8201 default 0 items 0 1 2 3 4 5 6 7   # palette: white hot, black hot, iron, ...
dynamic 8202 default 1 items 0 1 2             # detail enhancement mode
dynamic 8204 default 0 items 0 1               # FFC auto / manual
dynamic 8208 default 0 items 0 1               # detail enhancement type
dynamic 8211 attr 1 default 0                  # shutter adjust: no value list

value 8203 3    # automatic FFC interval (minutes)
value 8209 2    # automatic FFC on temperature drift

imager thermal   # sees heat: no light level, no colour
aspect 4:3
