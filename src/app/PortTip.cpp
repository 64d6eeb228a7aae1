// The message panel's tooltip: which device the current COM number is, and after a scan that
// found nothing, which ports would not let the tool in and what to do about it.
#include "SerialPortNames.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

QString PortLine(SerialPorts& ports, int number) {
    const QString device = QString::fromStdString(ports.DeviceName(number));
    const QString name = QStringLiteral("COM%1").arg(number);
    return device.isEmpty() ? name + QStringLiteral(": no such device")
                            : name + QStringLiteral(" = ") + device;
}

}  // namespace

void TfrmModule::ShowPortTip(const PortRefusals& refusals) {
    QStringList lines;
    if (state.CommNo > 0) {
        lines << PortLine(platform.ports, state.CommNo);
    }
    bool denied = false;
    for (const auto& [number, why] : refusals) {
        denied = denied || why == OpenError::AccessDenied;
        lines << PortLine(platform.ports, number) +
                     (why == OpenError::AccessDenied
                          ? QStringLiteral(": access denied")
                          : QStringLiteral(": in use by another program"));
    }
    if (denied) {
        lines << QString::fromStdString(PortAccessRemedy());
    }
    pnMsg->setToolTip(lines.join(u'\n'));
}

}  // namespace vm430
