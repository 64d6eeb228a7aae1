/*
 * Holds every text the window shows in English, simplified Chinese and traditional Chinese, and
 * turns one into a QString on request. A row's place in the table is its Msg value and a column's
 * place is its LanguageIndex. A message is therefore added by putting its enumerator and its row
 * at the same position, before Count.
 */
#include "MessageTable.h"

namespace vm430 {

// The two Update Firmware rows carry the same words but serve different Msg values, the tab and
// the button, so both must stay in place.
const std::array<MessageRow, static_cast<size_t>(Msg::Count)> MessageTable = {{
    {"VM430-QA7 Tools V0711", "VM430-QA7 工具程式 V0711", "VM430-QA7 工具程式 V0711"},
    {"Start Scan Module!", "请先扫描模组!", "請先掃描模組!"},
    {"Parameter Setting", "参数设定", "參數設定"},
    {"Update Firmware", "韧体更新", "韌體更新"},
    {"Exit", "结束", "結束"},
    {"Scan Module", "扫描模组", "掃描模組"},
    {"Exciter Delay:", "激发延迟:", "激發延遲:"},
    {"Exciter ID:", "激发代码:", "激發代碼:"},
    {"Exciter Enabled", "激发器启用", "激發器啟用"},
    {"S/N", "序号", "序號"},
    {"VER", "版本", "版本"},
    {"Scan COM", "扫描串口", "掃描串口"},
    {"Get Module Info Ok. (COM", "读取模组资讯完成. (串口", "讀取模組資訊完成. (串口"},
    {"Get Module Info Error. (COM", "读取模组资讯错误. (串口", "讀取模組資訊錯誤. (串口"},
    {"Module Not Find", "模组没有连线", "模組沒有連線"},
    {"Set Exciter", "设定激发器", "設定激發器"},
    {"Set Exciter Ok", "设定激发器完成", "設定激發器完成"},
    {"Set Exciter Error", "设定激发器错误", "設定激發器錯誤"},
    {"User Data", "自订资料", "自訂資料"},
    {"Write User Data", "写入自订资料", "寫入自訂資料"},
    {"Clear User Data", "清除自订资料", "清除自訂資料"},
    {"Set User PIN", "设定自订密码", "設定自訂密碼"},
    {"Set Module", "设定模组", "設定模組"},
    {"Set Ok.", "设定完成.", "設定完成."},
    {"Set Error!", "设定错误!", "設定錯誤!"},
    {"Set Factory Default", "设定出厂预设值", "設定出廠預設值"},
    {"Set Factory Default Ok", "设定出厂预设值完成", "設定出廠預設值完成"},
    {"Set Factory Default Error", "设定出厂预设值错误", "設定出廠預設值錯誤"},
    {"Update Firmware", "韧体更新", "韌體更新"},
    {"Select firmware file", "选取轫体档案", "選取軔體檔案"},
    {"Firmware file loaded.", "轫体档案载入完成。", "軔體檔案載入完成。"},
    {"Failed to load firmware.", "轫体档案载入错误！", "軔體檔案載入錯誤！"},
    {"Please select firmware file!", "请先选择轫体档案！", "請先選擇軔體檔案！"},
    {"VM430 firmware update complete.", "VM430 更新轫体完成。", "VM430 更新軔體完成。"},
    {"VM430 device error.", "VM430 装置错误！", "VM430 裝置錯誤！"},
}};

// Nothing checks either index: row must be below Msg::Count and languageIndex within 0..2. The
// texts are UTF-8, hence fromUtf8.
QString MessageText(Msg row, int languageIndex) {
    return QString::fromUtf8(
        MessageTable[static_cast<size_t>(row)][static_cast<size_t>(languageIndex)]);
}

}  // namespace vm430
