// The exported burner object: forwards the host's requests to its
// BurnController and re-emits the controller's reports as Qt signals.
#include "pyrelle/pyrelle.h"

#include "burn_controller.h"
#include "burner_state.h"
#include "drive_query.h"

#include <algorithm>

namespace {

// Ascending drive letter whatever its case; the host sees the drives in
// this order while the process-wide list keeps its own.
bool lessByDrive(const dvd_device& a, const dvd_device& b)
{
    return QString::fromStdString(a.drive).toLower() < QString::fromStdString(b.drive).toLower();
}

} // namespace

Pyrelle::Pyrelle(QObject* parent) : QObject(parent), burnController(new BurnController) {}

Pyrelle::~Pyrelle()
{
    // The engine would otherwise go on reporting to this object.
    if (burnController->holdsEngine())
        burnController->release();
    pyrelle::closeBlockFolder();
    delete burnController;
    burnController = nullptr;
    deviceList.clear();
    speedList.clear();
}

bool Pyrelle::init()
{
    burnController->setCallback(this);
    return burnController->init();
}

void Pyrelle::release()
{
    burnController->release();
    // The records behind the last writeSpeed are gone with the engine: an
    // empty list is what a late reader finds.
    std::lock_guard<pyrelle::ListsLock> lock(pyrelle::burner().lists);
    speedList.clear();
}

void Pyrelle::setWriter(int index)
{
    burnController->setWriter(index);
}

void Pyrelle::start()
{
    burnController->start();
}

void Pyrelle::blankDisc()
{
    burnController->blankDisc();
}

void Pyrelle::setParam(DVDAUTHORPARAMS* params)
{
    burnController->setParam(params);
}

void Pyrelle::openTray()
{
    burnController->openTray();
}

void Pyrelle::closeTray()
{
    burnController->closeTray();
}

void Pyrelle::deviceOrDiscArrival()
{
    burnController->deviceOrDiscArrival();
}

void Pyrelle::deviceOrDiscRemove()
{
    burnController->deviceOrDiscArrival();
}

unsigned long long Pyrelle::getMediaSize()
{
    return burnController->getMediaSize();
}

QString Pyrelle::lastEngineMessage() const
{
    return QString::fromStdString(burnController->messageForThis());
}

void Pyrelle::callback_deviceChanged(const std::list<dvd_device>& devices, int reason, std::string drive)
{
    deviceList.clear();
    for (const dvd_device& d : devices)
        deviceList.append(d);
    std::stable_sort(deviceList.begin(), deviceList.end(), lessByDrive);
    emit deviceChanged(&deviceList, reason, QString::fromStdString(drive));
}

void Pyrelle::callback_acceptDisc()
{
    emit acceptDisc();
}

void Pyrelle::callback_rejectDisc(bool rejected)
{
    emit rejectDisc(rejected);
}

void Pyrelle::callback_mediaSize(unsigned long long bytes)
{
    emit mediaSize(bytes);
}

void Pyrelle::callback_readyToWrite(bool blank)
{
    emit readyToWrite(blank);
}

void Pyrelle::callback_progressChanged(int type, int percentage)
{
    emit progressChanged(type, percentage);
}

void Pyrelle::callback_finished(int status)
{
    emit finished(status);
}

void Pyrelle::callback_writeSpeed(const std::list<SpeedData*>& speeds)
{
    speedList.clear();
    for (SpeedData* s : speeds)
        speedList.append(s);
    emit writeSpeed(&speedList);
}
