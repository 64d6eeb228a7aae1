// Every line fault against every operation, in virtual time. Each cell starts a fresh window
// (scanned, for all but the scan itself), puts one fault on the module's side of the line,
// presses the button and checks: the operation ends within its bound; the window is usable
// again; the outcome is the one the fault calls for, never a success the module did not earn;
// and the module holds exactly what the commands it carried out made of it, with a way back
// after a firmware update.
#include <QApplication>
#include <tuple>

#include "BootLoaderClient.h"
#include "FirmwareImage.h"
#include "SerialLink.h"
#include "support/FirmwareFiles.h"
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

using sim::Fault;
using Kind = ScriptedDownloadLibrary::Call::Kind;

enum class Op {
    Scan,
    SetExciter,
    FactoryDefault,
    WriteUserData,
    ClearUserData,
    SetUserPin,
    UpdatePreparation,
    ResetToIsp,
    Download,
    ResetToAp,
};
constexpr int kOps = 10;

// What a cell expects: S success, F the operation's failure, I the scan's information error.
struct Row {
    const char* name;
    std::optional<Fault> fault;  // none: the port vanishes between two transactions
    uint32_t gapMs;
    bool carriedOut;  // whether the module acts on a command whose answer the fault hits
    const char* outcomes;
};

// Columns, left to right: scan, Set Exciter, factory default, write user data, clear user
// data, set user PIN, the update's preparation, then the update with the fault on the frames
// of the ISP reset, of the download, of the AP reset.
// - Bytes 250 ms apart keep a transaction open: every answer arrives whole, only slowly. The
//   download library keeps its own, shorter time-outs.
// - A refusal is an answer with one data byte; Set Exciter takes any seven-byte answer.
// - The preparation's answers are not examined: the library finds the module either way,
//   unless the line is dead. The AP reset's result is not examined either: the image is in
//   place and verified by then.
// - The boot-loader protocol finds its frames again behind a stray byte.
// - A vanishing port goes after the operation's first transaction: an operation that needs
//   only one has done its work by then.
const std::vector<Row> kRows = {
    {"silence", Fault::Silence, 0, false, "FFFFFFSFFS"},
    {"wrong checksum", Fault::WrongChecksum, 0, true, "FFFFFFSFFS"},
    {"wrong length", Fault::WrongLength, 0, true, "FFFFFFSFFS"},
    {"stray byte before the frame", Fault::StrayByte, 0, true, "FFFFFFSSSS"},
    {"bytes 250 ms apart", Fault::Trickle, 250, true, "SSSSSSSFFS"},
    {"350 ms gap mid-frame", Fault::MidFrameGap, 350, true, "FFFFFFSFFS"},
    {"never-ending stream", Fault::Stream, 0, true, "FFFFFFSFFS"},
    {"refusal", Fault::Refusal, 0, false, "FSFFFFSFFS"},
    {"hang-up mid-frame", Fault::HangUp, 0, true, "FFFFFFFFFS"},
    {"port vanishes", std::nullopt, 0, true, "IFSSSSFFFS"},
};

constexpr int kCom = 3;
const QString kPath = QStringLiteral("/media/usb/update.ZFW");
const QString kNewVersion = QStringLiteral("VM430-QA7 V2.00");
constexpr uint8_t kDelayShown = 0x42;
constexpr uint8_t kIdHighShown = 0xAB;
constexpr uint8_t kIdLowShown = 0xCD;
const char* const kRecordShown = "RECORD-7";
const char* const kNewPin = "1234";

// The longest each operation may take when every transaction runs into the link's limit:
// its transactions at most, its own pauses, and for the update the library's time-outs.
uint32_t TransactionsBound(int transactions, uint32_t pausesMs) {
    return transactions * (SerialLink::kTransactionLimitMs + SerialLink::kPollMs) + pausesMs;
}
// Five S/N questions (three on the stored port, two more in the search), two version
// questions, the key, four parameters, and every bank and entry asked twice.
const uint32_t kScanBoundMs = TransactionsBound(5 + 2 + 2 + 4 + 48, 6000);
const uint32_t kSetExciterBoundMs = TransactionsBound(8, 1000);
const uint32_t kOneCommandBoundMs = TransactionsBound(2, 100);
// The preparation, then one ISP reset (identity, entry, a restart of at most 6 s), four
// downloads bounded by the library's own resends, the pauses between them and the AP reset.
const uint32_t kUpdateBoundMs = TransactionsBound(2, 5400) + 90'000;

// The stored values of a module, for comparison.
auto Stored(const sim::ModuleState& s) {
    return std::tie(s.serialNumber, s.exciterDelay, s.exciterIdHigh, s.exciterIdLow,
                    s.exciterEnabled, s.userBanks, s.pexoraEntries, s.userPin, s.nextUserBank,
                    s.image, s.imageVerified);
}

sim::ModuleState InitialState() {
    sim::ModuleState state = sim::ModuleEngine::DefaultState();
    state.userBanks[0] = sim::TextField("OLD RECORD");
    state.nextUserBank = 1;
    return state;
}

// The module after the first `done` commands of an operation that succeeds.
sim::ModuleState AfterCommands(Op op, sim::ModuleState s, int done) {
    const std::array<uint8_t*, 4> exciter{&s.exciterDelay, &s.exciterIdHigh, &s.exciterIdLow,
                                          &s.exciterEnabled};
    const std::array<uint8_t, 4> shown{kDelayShown, kIdHighShown, kIdLowShown, 0};
    for (int i = 0; i < done; ++i) {
        switch (op) {
            case Op::SetExciter:
                *exciter[i % 4] = shown[i % 4];
                break;
            case Op::FactoryDefault:  // the ID from the S/N's characters 5 to 8, "1F2C"
                std::tie(s.exciterDelay, s.exciterIdHigh, s.exciterIdLow, s.exciterEnabled) =
                    std::tuple(30, 0x1F, 0x2C, 0);
                break;
            case Op::WriteUserData:
                s.userBanks[s.nextUserBank] = sim::TextField(kRecordShown);
                s.nextUserBank = (s.nextUserBank + 1) % s.userBanks.size();
                break;
            case Op::ClearUserData:
                s.userBanks = {};
                s.nextUserBank = 0;
                break;
            case Op::SetUserPin:
                s.userPin = sim::TextField(kNewPin);
                break;
            default:
                break;
        }
    }
    return s;
}

// How each operation shows its outcomes, and how many commands it sends.
struct Outcomes {
    const char* success;
    const char* failure;
    int successCommands;
    int failureCommands;  // when every answer fails
    uint32_t boundMs;
};

Outcomes OutcomesOf(Op op) {
    switch (op) {
        case Op::Scan:
            return {"Get Module Info Ok. (COM : #3)", "Module Not Find", 0, 0, kScanBoundMs};
        case Op::SetExciter:
            return {"Set Exciter Ok", "Set Exciter Error", 4, 1, kSetExciterBoundMs};
        case Op::FactoryDefault:
            return {"Set Factory Default Ok", "Set Factory Default Error", 1, 2,
                    kOneCommandBoundMs};
        case Op::WriteUserData:
        case Op::ClearUserData:
        case Op::SetUserPin:
            return {"Set Ok.", "Set Error!", 1, 2, kOneCommandBoundMs};
        default:
            return {"VM430 firmware update complete.", "VM430 device error.", 0, 0, kUpdateBoundMs};
    }
}

bool IsUpdate(Op op) {
    return op >= Op::UpdatePreparation;
}

// The boot-loader requests that each library call makes its own.
std::vector<boot::Request> RequestsOf(Op op) {
    switch (op) {
        case Op::ResetToIsp:
            return {boot::Request::Identify, boot::Request::EnterBootLoader};
        case Op::Download:
            return {boot::Request::Begin, boot::Request::Data, boot::Request::Verify};
        case Op::ResetToAp:
            return {boot::Request::StartApplication};
        default:
            return {};
    }
}

std::optional<Kind> CallOf(Op op) {
    switch (op) {
        case Op::ResetToIsp:
            return Kind::ResetToIsp;
        case Op::Download:
            return Kind::Download;
        case Op::ResetToAp:
            return Kind::ResetToAp;
        default:
            return std::nullopt;
    }
}

class FaultMatrixTest : public ModuleFixture {
protected:
    // Runs one cell; false when one of its checks failed.
    bool Cell(const Row& row, Op op) {
        const int failuresBefore = FailedAssertions();
        TfrmModule& w = Prepared(op);
        sim::ModuleEngine& module = Module(kCom);
        const sim::ModuleState before = module.State();
        PutFault(row, op);
        const uint32_t startMs = Platform().clock.NowMs();
        Press(w, op);
        const uint32_t tookMs = Platform().clock.NowMs() - startMs;

        const Outcomes outcomes = OutcomesOf(op);
        EXPECT_LE(tookMs, outcomes.boundMs);
        EXPECT_TRUE(TakesInput(w));
        EXPECT_FALSE(w.tmrBusy->isActive());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        const char expected = row.outcomes[static_cast<int>(op)];
        if (IsUpdate(op)) {
            ExpectUpdateOutcome(w, expected, module);
        } else {
            ExpectOutcome(w, expected, outcomes);
            ExpectModuleState(row, op, expected, before, module);
        }
        return FailedAssertions() == failuresBefore;
    }

private:
    // A window ready for the operation, with the module on COM3.
    TfrmModule& Prepared(Op op) {
        if (op == Op::Scan) {
            TfrmModule& w = StartWithPort(kCom);
            Plug(kCom, InitialState());
            return w;
        }
        TfrmModule& w = Scanned(InitialState());
        w.sbExciterDelay->setValue(kDelayShown);
        w.pnExciterID->setText(QStringLiteral("ABCD"));
        w.chkExciterEn->setChecked(false);
        w.edUserPIN->setText(QStringLiteral("3917505826473158"));
        w.edUserData->setText(QString::fromLatin1(kRecordShown));
        w.edUserSetPIN->setText(QString::fromLatin1(kNewPin));
        if (IsUpdate(op)) {
            Platform().files.Stored[kPath] = {ZfwFile(NewImage()), {}};
            Platform().fileDialog.Answers.push_back(kPath);
            w.btnFile->click();
            EXPECT_TRUE(w.btnFirmware->isEnabled());
            client_.emplace(Platform().ports, Platform().clock, [] { return kCom; });
            Platform().download.PassThrough = &*client_;
        }
        MarkLines();
        return w;
    }

    static const std::vector<uint8_t>& NewImage() {
        static const std::vector<uint8_t> image = *sim::DemoImage(3000, kNewVersion.toStdString());
        return image;
    }

    // The fault on the operation's own frames: the application's for the first columns, the
    // firmware-update command for the preparation, one call's boot frames for the others.
    void PutFault(const Row& row, Op op) {
        if (!row.fault) {
            PlanVanishing(op);
            return;
        }
        sim::FaultRule rule(*row.fault, std::nullopt, std::nullopt, 1, -1, row.gapMs);
        if (op == Op::UpdatePreparation) {
            rule.command = 0x99;
        }
        const std::vector<boot::Request> requests = RequestsOf(op);
        if (requests.empty()) {
            Module(kCom).AddFault(rule);
        }
        for (const boot::Request request : requests) {
            rule.bootType = uint8_t(request);
            Module(kCom).AddFault(rule);
        }
    }

    // The port goes after the first frame of the operation, or of its library call.
    void PlanVanishing(Op op) {
        const std::optional<Kind> call = CallOf(op);
        if (!call) {
            Platform().ports.UnplugAfter(kCom, 1);
            return;
        }
        Platform().download.OnCall = [this, call](const ScriptedDownloadLibrary::Call& made) {
            if (made.kind == *call) {
                Platform().ports.UnplugAfter(kCom, 1);
                Platform().download.OnCall = nullptr;
            }
        };
    }

    void Press(TfrmModule& w, Op op) {
        QAbstractButton* const buttons[kOps] = {
            w.btnScan,    w.btnSetExciter, w.btnSetFactory, w.btnWriteUser, w.btnUserClear,
            w.btnUserPIN, w.btnFirmware,   w.btnFirmware,   w.btnFirmware,  w.btnFirmware,
        };
        buttons[static_cast<int>(op)]->click();
    }

    void ExpectOutcome(TfrmModule& w, char expected, const Outcomes& outcomes) {
        const char* text = expected == 'S'   ? outcomes.success
                           : expected == 'I' ? "Get Module Info Error. (COM : #3)"
                                             : outcomes.failure;
        ModuleFixture::ExpectOutcome(w, text, expected == 'S' ? kLampYellow : kLampRed,
                                     expected == 'S' ? 1000 : 300);
    }

    // What the module received is what the operation sends for this outcome; what it holds is
    // what the commands it carried out made of it.
    void ExpectModuleState(const Row& row, Op op, char expected, const sim::ModuleState& before,
                           sim::ModuleEngine& module) {
        const std::vector<Received> received = Commands();
        if (op == Op::Scan) {
            EXPECT_EQ(Stored(module.State()), Stored(before));
            return;
        }
        const Outcomes outcomes = OutcomesOf(op);
        const bool lineLost = !row.fault || row.fault == Fault::HangUp;
        const int sent = expected == 'S' ? outcomes.successCommands
                         : lineLost      ? 1
                                         : outcomes.failureCommands;
        EXPECT_EQ(static_cast<int>(received.size()), sent);
        const int done = row.carriedOut ? static_cast<int>(received.size()) : 0;
        EXPECT_EQ(Stored(module.State()), Stored(AfterCommands(op, before, done)));
    }

    // A success only with the new image verified in the module; a failure at the ISP reset
    // goes no further, one at the download after four attempts. Either way the module keeps
    // a way back: its boot loader, or an application with a verified image.
    void ExpectUpdateOutcome(TfrmModule& w, char expected, sim::ModuleEngine& module) {
        const auto& tones = Platform().sound.Tones;
        ASSERT_FALSE(tones.empty());
        std::vector<Kind> calls;
        for (const auto& call : Platform().download.Calls) {
            calls.push_back(call.kind);
        }
        if (expected == 'S') {
            EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
            EXPECT_EQ(tones.back(), (RecordingSound::Tone{2730, 500, tones.back().atMs}));
            EXPECT_EQ(w.pbFirmware->value(), 100);
            EXPECT_EQ(module.State().image, NewImage());
            EXPECT_TRUE(module.State().imageVerified);
        } else {
            EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 device error."));
            EXPECT_EQ(tones.back(), (RecordingSound::Tone{300, 500, tones.back().atMs}));
            const bool ispFailed = calls == std::vector{Kind::ResetToIsp};
            const std::vector<Kind> fourDownloads{Kind::ResetToIsp, Kind::Download, Kind::Download,
                                                  Kind::Download, Kind::Download};
            EXPECT_TRUE(ispFailed || calls == fourDownloads);
            EXPECT_EQ(w.pbFirmware->value(), ispFailed ? 20 : 65);
        }
        EXPECT_EQ(w.pnMsg->Background(), kActiveCaption);
        EXPECT_FALSE(State().SessionReady);
        const uint64_t settledNs = Platform().ports.NowNs() + 10'000'000'000;
        const sim::Mode mode = module.ModeAt(settledNs);
        EXPECT_TRUE(mode == sim::Mode::BootLoader ||
                    (mode == sim::Mode::Application && module.State().imageVerified));
    }

    static int FailedAssertions() {
        const testing::TestResult* result =
            testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i) {
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        }
        return failed;
    }

    std::optional<dfu::BootLoaderClient> client_;
};

TEST_F(FaultMatrixTest, EveryOperationSurvivesEveryLineFault) {
    const char* const names[kOps] = {
        "scan",         "Set Exciter", "factory default", "write user data", "clear user data",
        "set user PIN", "preparation", "ISP reset",       "download",        "AP reset",
    };
    int held = 0;
    for (const Row& row : kRows) {
        for (int column = 0; column < kOps; ++column) {
            SCOPED_TRACE(testing::Message() << row.name << " x " << names[column]);
            held += Cell(row, static_cast<Op>(column)) ? 1 : 0;
        }
    }
    EXPECT_EQ(held, static_cast<int>(kRows.size()) * kOps);
    std::printf("fault matrix: %d of %d cells hold\n", held, static_cast<int>(kRows.size()) * kOps);
}

}  // namespace
}  // namespace vm430
