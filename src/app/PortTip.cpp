// The message panel's tooltip: which device the current COM number is, and after a scan that
// found nothing, which ports would not let the tool in and what to do about it, in the window's
// language.
#include "SerialPortNames.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

// Each enumerator indexes the row at its own position in kTipTexts, and Count sizes that table.
enum class Tip { NoSuchDevice, AccessDenied, InUse, JoinDialoutGroup, CloseOtherProgram, Count };

// English, simplified Chinese, traditional Chinese.
constexpr std::array<MessageRow, static_cast<size_t>(Tip::Count)> kTipTexts = {{
    {": no such device", "：没有这个设备", "：沒有這個裝置"},
    {": access denied", "：拒绝访问", "：拒絕存取"},
    {": in use by another program", "：正被其他程序占用", "：正被其他程式佔用"},
    {"Serial ports open for members of the dialout group: sudo usermod -aG dialout $USER, then "
     "log in again.",
     "只有 dialout 组的成员才能打开串口：执行 sudo usermod -aG dialout $USER，然后重新登录。",
     "只有 dialout 群組的成員才能開啟串口：執行 sudo usermod -aG dialout $USER，然後重新登入。"},
    {"A port opens for one program at a time: close the program that holds it.",
     "串口同一时间只能被一个程序打开：请关闭占用它的程序。",
     "串口同一時間只能被一個程式開啟：請關閉佔用它的程式。"},
}};

QString TipText(Tip tip, int language) {
    return QString::fromUtf8(kTipTexts[static_cast<size_t>(tip)][static_cast<size_t>(language)]);
}

// Any remedy other than joining the dialout group gets the advice to close the program that holds
// the port.
Tip RemedyTip(AccessRemedy remedy) {
    return remedy == AccessRemedy::JoinDialoutGroup ? Tip::JoinDialoutGroup
                                                    : Tip::CloseOtherProgram;
}

// For port 3 the line reads "COM3 = " followed by the device name. An empty name gives "COM3: no
// such device".
QString PortLine(SerialPorts& ports, int number, int language) {
    const QString device = QString::fromStdString(ports.DeviceName(number));
    const QString name = QStringLiteral("COM%1").arg(number);
    return device.isEmpty() ? name + TipText(Tip::NoSuchDevice, language)
                            : name + QStringLiteral(" = ") + device;
}

}  // namespace

// The refusals are kept so that a language switch can rebuild the same tooltip. The current port
// leads the list only once CommNo is positive.
void TfrmModule::ShowPortTip(const PortRefusals& refusals) {
    portRefusals_ = refusals;
    const int language = state.LanguageIndex;
    QStringList lines;
    if (state.CommNo > 0) {
        lines << PortLine(platform.ports, state.CommNo, language);
    }
    // Every refusal gets a line of its own: AccessDenied reads as access denied, and any other
    // error reads as in use. The remedy line comes once, at the end, and only if some port denied
    // access.
    bool denied = false;
    for (const auto& [number, why] : portRefusals_) {
        denied = denied || why == OpenError::AccessDenied;
        lines << PortLine(platform.ports, number, language) +
                     TipText(why == OpenError::AccessDenied ? Tip::AccessDenied : Tip::InUse,
                             language);
    }
    if (denied) {
        lines << TipText(RemedyTip(PortAccessRemedy()), language);
    }
    // With no current port and no refusals the list is empty, and the tooltip is cleared.
    pnMsg->setToolTip(lines.join(u'\n'));
}

}  // namespace vm430
