
# set working directory
SetWorkingDir("")

import("import.pat")

video = FFmpegSource2("/videos/holiday.mkv", vtrack = -1, atrack = -2, seekmode = 1, cachefile = "@ROOT@/tmp/6be688de0d27cc37b4cb1d72a836a984.ffindex", colorspace = "yv12")
return video