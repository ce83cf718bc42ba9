
# set working directory
SetWorkingDir("@ROOT@/work")

import("import.pat")

video = FFmpegSource2("/videos/100%1 %2 %4.mkv", vtrack = -1, atrack = -2, seekmode = 1, cachefile = "@ROOT@/tmp/672a365b999506ab5055b0897e2a4c98.ffindex", colorspace = "yv12")

audio = FFmpegSource2("@ROOT@/media/take %1%2.wav", vtrack = -2, seekmode = 1, atrack = 1)
audio = audio.KillVideo()
audio = audio.DelayAudio(0)
audio = audio.Normalize(1.00)
audio = AudioDubEx(video, audio).Trim(0, video.FrameCount)
audio = audio.CalibrateAudio(2, 48000, "192000bit")
video = AudioDubEx(video, audio)
return video