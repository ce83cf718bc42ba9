// Korvel, the script writer: its working directory and the entry point
// that writes a script (avs_file.cpp creates the file, avs_script.cpp the text).
#include "korvel/avs.h"
#include "file_name.h"

#include <QFileInfo>

#include <sys/stat.h>

Korvel::Korvel() = default;
Korvel::Korvel(const Korvel& other) = default;
Korvel& Korvel::operator=(const Korvel& other) = default;
Korvel::~Korvel() = default;

bool Korvel::SetAVSWorkDir(QString& dir)
{
    // Only existence is asked for: a plain file is taken as well.
    struct stat st {};
    if (dir.isEmpty() || ::stat(filename::encode(dir).constData(), &st) != 0)
        return false;
    workDir = dir;
    return true;
}

QString Korvel::GenerateAVSFile(QString mediaPath, AudioTrackInfo* audio)
{
    return createAvsFile(mediaPath, audio, workDir);
}
