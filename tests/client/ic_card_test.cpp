// Card operations on the simulated card, and the PC/SC backend without a reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/card/card_reader.h"
#include "client/card/pcsc_reader.h"
#include "client/card/sim_card.h"
#include "platform/registry.h"
#include "tests/platform/temp_prefix.h"
#include "tobrin/ic_card.h"

namespace tevo::client {
namespace {

// Two ways to build the class under test: with an opener, so that a simulated reader can be
// supplied, or by default, as the PC/SC test does.
class CardSession : public IcCardAccess {
 public:
  explicit CardSession(Opener opener) : IcCardAccess(std::move(opener)) {}
  CardSession() = default;
};

class IcCardTest : public ::testing::Test {
 protected:
  // Each byte of the card's memory holds its own address, so a value read back tells where it came
  // from: data offset 8 lies at card address 48 and reads 48.
  IcCardTest() {
    for (std::size_t i = 0; i < state_->memory.size(); ++i) state_->memory[i] = static_cast<std::uint8_t>(i);
  }
  // The opener is tied to "COM1" and shares state_ with the test, which can take the card away,
  // read the memory or look at the commands while the session lives.
  std::unique_ptr<CardSession> Session(bool useIc = true) {
    auto s = std::make_unique<CardSession>(card::SimulatedOpener(state_, "COM1"));
    s->m_bUseIc = useIc ? 1 : 0;
    return s;
  }

  testing::TempPrefix prefix_;
  std::shared_ptr<card::SimCardState> state_ = std::make_shared<card::SimCardState>();
};

TEST_F(IcCardTest, ReaderOpensOnlyWhenCardUseIsOn) {
  auto s = Session(false);
  // With card use off both calls fail before the opener is reached, so the count of opened readers
  // stays 0.
  EXPECT_EQ(s->InitIc("COM1"), nullptr);
  char buf[8];
  EXPECT_EQ(s->Read_IC(0, 4, buf), -1);
  EXPECT_EQ(state_->opened, 0);

  s->m_bUseIc = 1;
  // The port name is matched without regard to letter case.
  IcHandle h = s->InitIc("com1");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h, s->m_hIcCard.get());
  EXPECT_EQ(s->InitIc("COM7"), nullptr);  // no reader there: the open one stays
  EXPECT_EQ(s->m_hIcCard.get(), h);
  // Destroying the session closes its reader. The fixture also holds state_, so the counts can
  // still be read afterwards.
  s.reset();
  EXPECT_EQ(state_->opened, 1);
  EXPECT_EQ(state_->closed, 1);
}

TEST_F(IcCardTest, ReadRangesOfTheDataArea) {
  struct Case {
    int offset, count, result;
  };
  // A read must end within the 88 bytes of the data area: 10 + 78 = 88 passes, 10 + 79 = 89 fails.
  // A count of 0 is accepted up to offset 88 but not at 89.
  const Case cases[] = {
      {88, 0, 0}, {88, 1, -1}, {89, 0, -1}, {0, 88, 88}, {0, 89, -1}, {10, 78, 78}, {10, 79, -1}, {0, -1, -1}, {5, 3, 3},
  };
  auto s = Session();
  for (const Case& c : cases) {
    char buf[100] = {};
    // Cleared for each case, so that an empty list shows that a refused or zero-length read sent
    // nothing to the card.
    state_->commands.clear();
    EXPECT_EQ(s->Read_IC(static_cast<std::uint16_t>(c.offset), c.count, buf), c.result) << c.offset << "," << c.count;
    if (c.result > 0) {
      for (int i = 0; i < c.count; ++i) {
        // The data area starts at card address 40, and memory holds addresses: offset 5, third
        // byte, gives 5 + 40 + 2 = 47.
        ASSERT_EQ(static_cast<std::uint8_t>(buf[i]), c.offset + 40 + i) << c.offset << "," << c.count;
      }
    } else {
      EXPECT_TRUE(state_->commands.empty()) << c.offset << "," << c.count;
    }
  }
  state_->commands.clear();
  char buf[100];
  ASSERT_EQ(s->Read_IC(0, 88, buf), 88);
  ASSERT_EQ(state_->commands.size(), 1u);
  EXPECT_EQ(state_->commands[0], "00B0002858");  // card address 40, 88 bytes
  EXPECT_EQ(state_->opened, 1);                  // opened on m_strComPort at the first read
}

TEST_F(IcCardTest, ReadFailsWithoutCardOrReader) {
  auto s = Session();
  state_->cardPresent = false;
  char buf[8];
  EXPECT_EQ(s->Read_IC(0, 4, buf), -1);
  s->m_strComPort = "COM2";
  // A fresh session has no open reader, so its first read tries m_strComPort. Nothing is on COM2,
  // and the handle stays null.
  auto other = Session();
  other->m_strComPort = "COM2";
  EXPECT_EQ(other->Read_IC(0, 4, buf), -1);
  EXPECT_EQ(other->m_hIcCard, nullptr);
}

TEST_F(IcCardTest, WritePresentsTheWritePinFromTheSetting) {
  const char data[] = {'\x01', '\xAB', '\xff'};
  {
    auto s = Session();
    EXPECT_FALSE(s->HasCardWritePin());
    EXPECT_EQ(s->Write_IC(8, 3, data), -1);  // no write PIN set: nothing is written
    // Data offset 8 is card address 48, which still holds its initial value.
    EXPECT_EQ(state_->memory[48], 48);
  }
  ASSERT_EQ(platform::registry::WriteString("SOFTWARE\\TEVO2000", "IcWritePin", "1234"), 1);
  auto s = Session();
  ASSERT_TRUE(s->HasCardWritePin());
  state_->commands.clear();
  EXPECT_EQ(s->Write_IC(8, 3, data), 0);
  ASSERT_EQ(state_->commands.size(), 2u);
  // The PIN goes first, packed two digits to a byte: length 02, then 12 34. The write follows with
  // address 0030 (8 + 40 = 48), length 03 and the data.
  EXPECT_EQ(state_->commands[0], "00200000021234");
  EXPECT_EQ(state_->commands[1], "00D000300301abff");
  EXPECT_EQ(state_->memory[48], 0x01);
  EXPECT_EQ(state_->memory[49], 0xAB);
  EXPECT_EQ(state_->memory[50], 0xFF);
  char back[3];
  EXPECT_EQ(s->Read_IC(8, 3, back), 3);
  EXPECT_EQ(std::memcmp(back, data, 3), 0);

  // A wrong write PIN is refused by the card and nothing changes.
  s->SetCardWritePin("4321");
  EXPECT_EQ(s->Write_IC(0, 1, data), -1);
  EXPECT_EQ(state_->memory[40], 40);
  // 80 + 40 + 9 = 129. data has just 3 bytes, so this call relies on being refused before the
  // buffer is read.
  EXPECT_EQ(s->Write_IC(80, 9, data), -1);  // past card address 128
  // A PIN with a character that is not a hexadecimal digit leaves the session without a write PIN,
  // even though one was set before.
  s->SetCardWritePin("12;4");
  EXPECT_FALSE(s->HasCardWritePin());
}

TEST_F(IcCardTest, VerifyAndChangePin) {
  auto s = Session();
  IcHandle h = s->InitIc("COM1");
  ASSERT_NE(h, nullptr);
  // VertPass shortens the PIN in place, so the tests pass arrays and not string literals.
  char pin[] = "123456";
  state_->commands.clear();
  EXPECT_EQ(s->VertPass(h, pin), 1);
  EXPECT_STREQ(pin, "1234");  // cut in the caller's buffer
  ASSERT_EQ(state_->commands.size(), 1u);
  EXPECT_EQ(state_->commands[0], "00200000021234");

  char wrong[] = "9999";
  // A well-formed wrong PIN reaches the card and leaves 2 tries. "12x4" below is refused before a
  // command is sent.
  EXPECT_EQ(s->VertPass(h, wrong), -1);
  EXPECT_EQ(state_->triesLeft, 2);
  char bad[] = "12x4";
  state_->commands.clear();
  EXPECT_EQ(s->VertPass(h, bad), -1);
  EXPECT_TRUE(state_->commands.empty());
  EXPECT_EQ(s->VertPass(nullptr, pin), -1);

  EXPECT_EQ(s->ChangePass(h, "1234", "abcd"), 1);
  // The length 05 counts the byte 02, the old PIN's two bytes and the new PIN's two bytes.
  EXPECT_EQ(state_->commands.back(), "8024000005021234abcd");
  EXPECT_EQ(state_->pin, 0xABCD);
  // PIN digits are hexadecimal, so "ABCD" and the "abcd" set above are the same PIN.
  char newPin[] = "ABCD";
  EXPECT_EQ(s->VertPass(h, newPin), 1);
  EXPECT_EQ(s->ChangePass(h, "1234", "5678"), -1);  // old PIN wrong now
  // PINs that would shift the command's fields are refused before anything is sent.
  state_->commands.clear();
  // Joined, the two give the same eight digits as "abcd" and "5678", and abcd is the current PIN.
  // Checking the joined length would not catch this; each PIN's own length has to be checked.
  EXPECT_EQ(s->ChangePass(h, "abcd5", "678"), -1);
  EXPECT_TRUE(state_->commands.empty());
  EXPECT_EQ(state_->pin, 0xABCD);
}

TEST_F(IcCardTest, Atox) {
  struct Case {
    const char* text;
    int value;
    const char* after;
  };
  // One or two hexadecimal digits are converted and lower-cased in the buffer. Three digits, a
  // character that is not hexadecimal or an empty text give 0.
  const Case cases[] = {
      {"A", 10, "a"}, {"a", 10, "a"}, {"0a", 10, "0a"}, {"ff", 255, "ff"}, {"FF", 255, "ff"},
      {"g1", 0, "g1"}, {"123", 0, "123"}, {"", 0, ""},   {"0", 0, "0"},    {"7f", 127, "7f"},
  };
  auto s = Session();
  for (const Case& c : cases) {
    char buf[8];
    // The text is copied because atox writes to its argument.
    std::snprintf(buf, sizeof buf, "%s", c.text);
    EXPECT_EQ(s->atox(buf), c.value) << c.text;
    EXPECT_STREQ(buf, c.after) << c.text;
  }
  EXPECT_EQ(s->atox(nullptr), 0);
}

TEST(PcscReader, NoReaderOnAPortThatIsNotThere) {
  testing::TempPrefix prefix;
  EXPECT_EQ(card::OpenPcscReader("COM99"), nullptr);
  EXPECT_EQ(card::OpenPcscReader("no such reader name"), nullptr);
  EXPECT_EQ(card::OpenPcscReader(""), nullptr);
  CardSession s;  // PC/SC readers
  s.m_bUseIc = 1;
  EXPECT_EQ(s.InitIc("COM99"), nullptr);
  char buf[4];
  s.m_strComPort = "COM99";
  // Read_IC tries to open the reader on m_strComPort itself, so it fails the same way as InitIc.
  EXPECT_EQ(s.Read_IC(0, 4, buf), -1);
}

}  // namespace
}  // namespace tevo::client
