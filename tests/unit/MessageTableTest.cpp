/*
 * Compares the program's message table with a separate hand-written copy of every row. For each
 * Msg in the copy, the test checks that its numeric value equals the row's position and that
 * MessageText gives the expected English, ChineseGB and ChineseBIG5 text. Expected strings are
 * UTF-8 literals turned into QString with fromUtf8, so the comparison is between Unicode strings.
 * A row count check comes first, so a message added to or dropped from either table fails before
 * any text is compared.
 */
#include <gtest/gtest.h>

#include "MessageTable.h"
#include "support/QtPrinters.h"

namespace vm430 {
namespace {

// One message with its expected text in each of the three languages, all as UTF-8.
struct Row {
    Msg msg;
    const char* english;
    const char* chineseGB;
    const char* chineseBIG5;
};

// Transcribed independently of the code's own table, row by row.
const Row kExpected[] = {
    {Msg::ToolsTitle, "VM430-QA7 Tools V0711", "VM430-QA7 工具程式 V0711",
     "VM430-QA7 工具程式 V0711"},
    {Msg::StartScanModule, "Start Scan Module!", "请先扫描模组!", "請先掃描模組!"},
    {Msg::ParameterSetting, "Parameter Setting", "参数设定", "參數設定"},
    {Msg::UpdateFirmwarePage, "Update Firmware", "韧体更新", "韌體更新"},
    {Msg::Exit, "Exit", "结束", "結束"},
    {Msg::ScanModule, "Scan Module", "扫描模组", "掃描模組"},
    {Msg::ExciterDelay, "Exciter Delay:", "激发延迟:", "激發延遲:"},
    {Msg::ExciterID, "Exciter ID:", "激发代码:", "激發代碼:"},
    {Msg::ExciterEnabled, "Exciter Enabled", "激发器启用", "激發器啟用"},
    {Msg::SerialNumber, "S/N", "序号", "序號"},
    {Msg::Version, "VER", "版本", "版本"},
    {Msg::ScanCom, "Scan COM", "扫描串口", "掃描串口"},
    {Msg::GetModuleInfoOk, "Get Module Info Ok. (COM", "读取模组资讯完成. (串口",
     "讀取模組資訊完成. (串口"},
    {Msg::GetModuleInfoError, "Get Module Info Error. (COM", "读取模组资讯错误. (串口",
     "讀取模組資訊錯誤. (串口"},
    {Msg::ModuleNotFind, "Module Not Find", "模组没有连线", "模組沒有連線"},
    {Msg::SetExciter, "Set Exciter", "设定激发器", "設定激發器"},
    {Msg::SetExciterOk, "Set Exciter Ok", "设定激发器完成", "設定激發器完成"},
    {Msg::SetExciterError, "Set Exciter Error", "设定激发器错误", "設定激發器錯誤"},
    {Msg::UserData, "User Data", "自订资料", "自訂資料"},
    {Msg::WriteUserData, "Write User Data", "写入自订资料", "寫入自訂資料"},
    {Msg::ClearUserData, "Clear User Data", "清除自订资料", "清除自訂資料"},
    {Msg::SetUserPin, "Set User PIN", "设定自订密码", "設定自訂密碼"},
    {Msg::SetModule, "Set Module", "设定模组", "設定模組"},
    {Msg::SetOk, "Set Ok.", "设定完成.", "設定完成."},
    {Msg::SetError, "Set Error!", "设定错误!", "設定錯誤!"},
    {Msg::SetFactoryDefault, "Set Factory Default", "设定出厂预设值", "設定出廠預設值"},
    {Msg::SetFactoryDefaultOk, "Set Factory Default Ok", "设定出厂预设值完成",
     "設定出廠預設值完成"},
    {Msg::SetFactoryDefaultError, "Set Factory Default Error", "设定出厂预设值错误",
     "設定出廠預設值錯誤"},
    {Msg::UpdateFirmware, "Update Firmware", "韧体更新", "韌體更新"},
    {Msg::SelectFirmwareFile, "Select firmware file", "选取轫体档案", "選取軔體檔案"},
    {Msg::FirmwareFileLoaded, "Firmware file loaded.", "轫体档案载入完成。", "軔體檔案載入完成。"},
    {Msg::FailedToLoadFirmware, "Failed to load firmware.", "轫体档案载入错误！",
     "軔體檔案載入錯誤！"},
    {Msg::PleaseSelectFirmwareFile, "Please select firmware file!", "请先选择轫体档案！",
     "請先選擇軔體檔案！"},
    {Msg::FirmwareUpdateComplete, "VM430 firmware update complete.", "VM430 更新轫体完成。",
     "VM430 更新軔體完成。"},
    {Msg::DeviceError, "VM430 device error.", "VM430 装置错误！", "VM430 裝置錯誤！"},
};

TEST(MessageTable, EveryRowInEveryLanguage) {
    ASSERT_EQ(std::size(kExpected), MessageTable.size());
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const Row& row = kExpected[i];
        // Rows are counted from 1 in the trace and labelled by their English text, which is not
        // unique: two rows both read "Update Firmware".
        SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << row.english);
        // Rows must follow Msg's numbering, 0 for the first, so a row moved in this copy fails
        // here even when its texts are right.
        EXPECT_EQ(static_cast<size_t>(row.msg), i);
        EXPECT_EQ(MessageText(row.msg, English), QString::fromUtf8(row.english));
        EXPECT_EQ(MessageText(row.msg, ChineseGB), QString::fromUtf8(row.chineseGB));
        EXPECT_EQ(MessageText(row.msg, ChineseBIG5), QString::fromUtf8(row.chineseBIG5));
    }
}

}  // namespace
}  // namespace vm430
