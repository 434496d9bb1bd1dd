/*
 * Sorts adb's listed devices into headsets and the rest, and picks the serials a run acts on. The
 * number listed can settle the kind before any name is looked at; otherwise model and product are
 * matched against fixed tables. Readiness is judged apart from kind, and the two meet only when
 * serials are gathered.
 */
#include "devicekind.h"

#include <QStringList>

namespace {

bool listedIn(const QStringList& names, const QString& name)
{
    // adb gives the words the headset's system reports; their case is not a headset's mark.
    return !name.isEmpty() && names.contains(name, Qt::CaseInsensitive);
}

// A model as the reader gives it ("Quest 2").
bool isHeadsetModel(const QString& model)
{
    // Names match whole, not by prefix, so "Quest 3S" needs its own entry beside "Quest 3".
    static const QStringList models{QStringLiteral("Quest"), QStringLiteral("Quest 2"),
                                    QStringLiteral("Quest 3"), QStringLiteral("Quest 3S"),
                                    QStringLiteral("Quest Pro")};
    return listedIn(models, model);
}

bool isHeadsetProduct(const QString& product)
{
    static const QStringList products{QStringLiteral("monterey"), QStringLiteral("hollywood"),
                                      QStringLiteral("seacliff"), QStringLiteral("eureka"),
                                      QStringLiteral("panther")};
    return listedIn(products, product);
}

} // namespace

DeviceKind deviceKind(const DeviceLine& device, int listed)
{
    // Product is tried before a missing model counts as Unknown: of two devices, one with no model
    // but product "hollywood" is a Headset.
    if (listed <= 1 || isHeadsetModel(device.model) || isHeadsetProduct(device.product)) {
        return DeviceKind::Headset;
    }
    return device.model.isEmpty() ? DeviceKind::Unknown : DeviceKind::Other;
}

QStringList readyHeadsetSerials(const QList<DeviceLine>& devices)
{
    QStringList serials;
    for (const DeviceLine& device : devices) {
        // The count covers devices in every state: a ready phone beside an offline headset makes
        // two, so the phone is not taken for the lone headset.
        if (classifyDeviceState(device.state) == DeviceState::Ready &&
            deviceKind(device, devices.size()) == DeviceKind::Headset) {
            serials.append(device.serial);
        }
    }
    return serials;
}
