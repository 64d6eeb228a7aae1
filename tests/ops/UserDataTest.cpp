// The user-data page in virtual time: the bank display, and the three commands with their
// 16-byte fields as the simulated module decrypts them.
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

class UserDataTest : public ModuleFixture {};

using Bytes = std::vector<uint8_t>;

Bytes Field(const std::string& text) {
    const sim::Field16 field = sim::TextField(text);
    return Bytes(field.begin(), field.end());
}

TEST_F(UserDataTest, BankDisplayFollowsItsBarAndSendsNothing) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    EXPECT_EQ(w.pnUserBank->text(), QStringLiteral("00"));
    w.sbUserBank->setValue(0);
    EXPECT_EQ(w.pnUserBank->text(), QStringLiteral("0000"));
    w.sbUserBank->setValue(16);
    EXPECT_EQ(w.pnUserBank->text(), QStringLiteral("0016"));
    EXPECT_TRUE(Platform().ports.OpenRequests.empty());
}

TEST_F(UserDataTest, BeforeAnyScanNothingIsSent) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    for (QPushButton* button : {w.btnWriteUser, w.btnUserClear, w.btnUserPIN}) {
        Platform().sound.Tones.clear();
        button->click();
        ExpectOutcome(w, "Start Scan Module!", kLampRed, 300);
    }
    EXPECT_TRUE(Platform().ports.OpenRequests.empty());
}

// Each text becomes one 16-byte block, encrypted under the session key; the module decrypts the
// PIN block, checks it and stores the record.
TEST_F(UserDataTest, WriteUserDataSendsThePinAndTheRecordEncrypted) {
    struct Case {
        const char* pin;
        const char* record;
    };
    for (const Case& c :
         {Case{"3917505826473158", "2744181061244096"}, Case{"", ""}, Case{"1234", "abcd"}}) {
        SCOPED_TRACE(c.record);
        sim::ModuleState state = sim::ModuleEngine::DefaultState();
        state.userPin = sim::TextField(c.pin);
        TfrmModule& w = Scanned(state);
        w.lstUserData->addItem(QStringLiteral("as read"));
        w.edUserPIN->setText(QString::fromLatin1(c.pin));
        w.edUserData->setText(QString::fromLatin1(c.record));
        w.btnWriteUser->click();

        ExpectOutcome(w, "Set Ok.", kLampYellow, 1000);
        const std::vector<Received> sent = Commands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, 0x13);
        EXPECT_EQ(sent[0].sub, 0x00);
        Bytes payload = sent[0].payload;
        ASSERT_EQ(payload.size(), 32u);
        EXPECT_NE(Bytes(payload.begin() + 16, payload.end()), Field(c.record)) << "not in clear";
        w.session.Cipher().AesDecrypt(payload, 32);
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 16), Field(c.pin));
        EXPECT_EQ(Bytes(payload.begin() + 16, payload.end()), Field(c.record));
        EXPECT_EQ(Module(3).State().userBanks[0], sim::TextField(c.record));
        EXPECT_EQ(w.lstUserData->count(), 1) << "the list is not refreshed";
    }
}

TEST_F(UserDataTest, SetUserPinSendsOnlyTheNewPin) {
    TfrmModule& w = Scanned();
    w.edUserSetPIN->setText(QStringLiteral("1234"));
    w.btnUserPIN->click();
    ExpectOutcome(w, "Set Ok.", kLampYellow, 1000);
    EXPECT_EQ(Module(3).State().userPin, sim::TextField("1234"));
    const std::vector<Received> sent = Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x14);
    EXPECT_EQ(sent[0].payload.size(), 16u);

    // The old PIN is still in its box and goes with the record: the module refuses it.
    MarkLines();
    w.btnWriteUser->click();
    ExpectOutcome(w, "Set Error!", kLampRed, 300);
    EXPECT_EQ(Commands().size(), 2u);
    EXPECT_EQ(w.edUserPIN->text(), QStringLiteral("3917505826473158"));
}

TEST_F(UserDataTest, ClearUserDataSendsTheClearCodeInClear) {
    TfrmModule& w = Scanned();
    w.btnUserClear->click();
    ExpectOutcome(w, "Set Ok.", kLampYellow, 1000);
    const std::vector<Received> sent = Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x15);
    EXPECT_EQ(sent[0].payload, (Bytes{0xC1, 0xEA, 0x5E, 0xD0}));
    EXPECT_EQ(Module(3).State().userBanks[5], sim::Field16{});
}

// A valid answer with a data byte is no acknowledgement; the second attempt follows at once.
TEST_F(UserDataTest, AnAnswerWithADataByteFailsBothAttempts) {
    TfrmModule& w = Scanned();
    Module(3).AddFault({sim::Fault::Refusal, 0x13, {}, 1, -1, 0});
    w.btnWriteUser->click();
    ExpectOutcome(w, "Set Error!", kLampRed, 300);
    const std::vector<Received> sent = Commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_LT(sent[1].pauseMs, 1) << "no pause between the attempts";
    EXPECT_EQ(Module(3).State().userBanks[0], sim::TextField("User bank 1"));
}

}  // namespace
}  // namespace vm430
