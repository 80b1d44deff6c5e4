#include "install/ui/LocatorListText.h"

#include <gtest/gtest.h>

#include <string>

namespace install {
namespace {

constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

TEST(LocatorListText, AddressesFourNumbersAtATime) {
  const struct {
    std::string text;
    ServerAddresses addresses;
  } cases[] = {
      {"127.0.0.1;127.0.0.1;127.0.0.1;127.0.0.1", {Ip(127, 0, 0, 1), Ip(127, 0, 0, 1), Ip(127, 0, 0, 1), Ip(127, 0, 0, 1)}},
      {"10.1.2.3", {Ip(10, 1, 2, 3), 0, 0, 0}},
      {"10.1.2.3 , 192.168.0.9", {Ip(10, 1, 2, 3), Ip(192, 168, 0, 9), 0, 0}},  // any mix of separators
      {"1,2;3 4.5.6.7.8", {Ip(1, 2, 3, 4), Ip(5, 6, 7, 8), 0, 0}},
      {"10.1.2.3;10.1.2", {Ip(10, 1, 2, 3), 0, 0, 0}},  // an incomplete group is dropped
      {"1.1.1.1;2.2.2.2;3.3.3.3;4.4.4.4;5.5.5.5", {Ip(1, 1, 1, 1), Ip(2, 2, 2, 2), Ip(3, 3, 3, 3), Ip(4, 4, 4, 4)}},
      {"257.258.259.260", {Ip(1, 2, 3, 4)}},  // a keeps only its low 8 bits after the shift
      {"x.1.2y.3", {Ip(0, 1, 2, 3)}},         // a piece counts as its leading number
      {"", {}},
      {";;;", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLocatorAddresses(c.text), c.addresses) << c.text;
}

TEST(LocatorListText, PortsOnePerNumber) {
  EXPECT_EQ(ParseLocatorPorts("20000;20000;20000;20000"), (ServerPorts{20000, 20000, 20000, 20000}));
  EXPECT_EQ(ParseLocatorPorts("20000 21000"), (ServerPorts{20000, 21000, 0, 0}));
  EXPECT_EQ(ParseLocatorPorts("1;2;3;4;5"), (ServerPorts{1, 2, 3, 4}));
  EXPECT_EQ(ParseLocatorPorts(""), (ServerPorts{}));
}

TEST(LocatorListText, ListPairsAddressesWithPorts) {
  const ServerList list = ParseLocatorList("10.0.0.5;10.0.0.6", "20000;21000;22000");
  EXPECT_EQ(list[0].address, Ip(10, 0, 0, 5));
  EXPECT_EQ(list[0].port, 20000u);
  EXPECT_EQ(list[1].address, Ip(10, 0, 0, 6));
  EXPECT_EQ(list[1].port, 21000u);
  EXPECT_EQ(list[2].address, 0u);  // a port without an address is no server
  EXPECT_EQ(list[2].port, 22000u);
  EXPECT_EQ(list[3].port, 0u);
}

TEST(LocatorListText, OnlyTheFirst254CharactersAreRead) {
  std::string text(247, ' ');
  text += "1.2.3.45";  // its last digit lies past the buffer
  EXPECT_EQ(ParseLocatorAddresses(text)[0], Ip(1, 2, 3, 4));
}

}  // namespace
}  // namespace install
