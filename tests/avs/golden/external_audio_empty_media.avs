
# set working directory
SetWorkingDir("@ROOT@/work")

import("import.pat")

video = FFmpegSource2("/videos/source.mkv", vtrack = -1, atrack = -2, seekmode = 1, cachefile = "@ROOT@/tmp/da253f6668ef777426157f2596a0aa9d.ffindex", colorspace = "yv12")

audio = FFmpegSource2("@ROOT@/media/commentary.wav", vtrack = -2, seekmode = 1, atrack = 3)
audio = audio.KillVideo()
audio = audio.DelayAudio(-3)
audio = audio.Normalize(1.25)
audio = AudioDubEx(video, audio).Trim(0, video.FrameCount)
audio = audio.CalibrateAudio(1, 32000, "96000bit")
video = AudioDubEx(video, audio)
return video