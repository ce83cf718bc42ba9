
# set working directory
SetWorkingDir("@ROOT@/work")

import("import.pat")

video = FFmpegSource2("/videos/holiday.mkv", vtrack = -1, atrack = -2, seekmode = 1, cachefile = "@ROOT@/tmp/6be688de0d27cc37b4cb1d72a836a984.ffindex", colorspace = "yv12")

audio = FFmpegSource2("@ROOT@/media/music.mp3", vtrack = -2, seekmode = 1, atrack = 0)
audio = audio.KillVideo()
audio = audio.DelayAudio(2)
audio = audio.Loop()
audio = audio.Normalize(0.00)
audio = AudioDubEx(video, audio).Trim(0, video.FrameCount)
audio = audio.CalibrateAudio(2, 44100, "192000bit")
video = AudioDubEx(video, audio)
return video