/*
 * Decides which headsets a run works on before anything is started. Serials from the arguments win
 * outright; otherwise the ready headsets in adb's listing are weighed against --all, and the
 * result is one run, several runs or a refusal with its error lines. The listing should be settled
 * first, because models and products tell headsets from other devices.
 */
#include "headsetchoice.h"

#include "commandwords.h"
#include "devicekind.h"
#include "exitstatus.h"

namespace {

bool isReady(const DeviceLine& device)
{
    return classifyDeviceState(device.state) == DeviceState::Ready;
}

HeadsetChoice refused(int exitStatus, const QString& program, const QString& error,
                      const QList<DeviceLine>& devices)
{
    HeadsetChoice choice;
    choice.way = HeadsetChoice::Way::Refused;
    choice.exitStatus = exitStatus;
    choice.errorLines = QStringList{errorLine(program, error)} + headsetListingLines(devices);
    // Status 3 goes without the usage hint, as the arguments were well formed.
    if (exitStatus == ExitStatus::UsageError) {
        choice.errorLines.append(usageHint(program));
    }
    return choice;
}

HeadsetChoice on(const QStringList& serials)
{
    HeadsetChoice choice;
    // An empty list also counts as One: the flow then looks for the headset itself.
    choice.way = serials.size() > 1 ? HeadsetChoice::Way::Several : HeadsetChoice::Way::One;
    choice.serials = serials;
    return choice;
}

} // namespace

HeadsetChoice chooseHeadsets(const QString& program, const CommandLine& line,
                             const QList<DeviceLine>& devices)
{
    if (!line.serials.isEmpty()) {
        return on(line.serials);
    }
    const QStringList ready = readyHeadsetSerials(devices);
    if (ready.size() > 1 && !line.all) {
        return refused(ExitStatus::UsageError, program, severalReadyError(ready.size()), devices);
    }
    if (ready.isEmpty() && line.all && devices.size() > 1) {
        return refused(ExitStatus::NoReadyHeadset, program,
                       noReadyAmongError(devices.size(), headsetListingLines(devices).size()),
                       devices);
    }
    // One device listed, ready or not, is the flow's to find and to tell about, as ever.
    if (devices.size() <= 1) {
        return on({});
    }
    // Left here are no ready headset without --all, one ready headset, or several with --all.
    return on(ready);
}

bool listingSettled(const QList<DeviceLine>& devices)
{
    if (devices.size() <= 1) {
        return true;
    }
    for (const DeviceLine& device : devices) {
        // A device that is not ready may lack both without holding the answer back.
        if (isReady(device) && device.model.isEmpty() && device.product.isEmpty()) {
            return false;
        }
    }
    return true;
}

QStringList headsetListingLines(const QList<DeviceLine>& devices)
{
    QStringList lines;
    for (const DeviceLine& device : devices) {
        if (deviceKind(device, devices.size()) != DeviceKind::Other) {
            lines.append(listingLine(device.serial, device.state, device.model));
        }
    }
    return lines;
}
