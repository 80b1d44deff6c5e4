/*
 * Turns bit strings of control flags into enabled states and button pictures of widgets.
 * FlagPictures supplies the picture numbers, and the caller adds the widget pointers.
 * ApplyEnabledButtons compares the flags with the widgets' own state, while ApplyLights compares
 * them with a memory the caller keeps between calls.
 */
#include "velora/window/Velora1CodePas.h"

#include <array>

#include "velora/resources/ButtonArt.h"
#include "velora/widgets/PictureControl.h"

namespace bp = button_picture;

TFlagControls FlagPictures() {
  constexpr std::array<std::pair<int, int>, ControlFlag::Count> kLitAndDark{{
      {bp::kHoldLit, bp::kHoldDark},     // 1 to 5: hold markers
      {bp::kHoldLit, bp::kHoldDark},
      {bp::kHoldLit, bp::kHoldDark},
      {bp::kHoldLit, bp::kHoldDark},
      {bp::kHoldLit, bp::kHoldDark},
      {-1, -1},                          // 6, 7: bonus cards show no light
      {-1, -1},
      {bp::kDoubleLit, bp::kDoubleDark},  // 8 raise
      {bp::kTakeLit, bp::kTakeDark},      // 9 take
      {bp::kBetOneLit, bp::kBetOneDark},  // 10 bet one
      {bp::kBetMaxLit, bp::kBetMaxDark},  // 11 bet max
      {bp::kDealLit, bp::kDealDark},      // 12 deal
      {bp::kHigherLit, bp::kHigherDark},  // 13 higher
      {bp::kLowerLit, bp::kLowerDark},    // 14 lower
  }};
  TFlagControls controls;
  for (std::size_t i = 1; i <= ControlFlag::Count; ++i) {
    // The table counts from 0 and the flags from 1, so flag 8 reads row 7.
    controls[i].litPicture = kLitAndDark[i - 1].first;
    controls[i].darkPicture = kLitAndDark[i - 1].second;
  }
  return controls;
}

std::string FlagsToBits(const TControlFlags& flags) {
  std::string bits;
  bits.reserve(ControlFlag::Count);
  for (const bool flag : flags) bits += flag ? '1' : '0';
  return bits;
}

TControlFlags BitsToFlags(std::string_view bits) {
  TControlFlags flags;
  // Testing the length first keeps the index inside the string. Missing characters read as false,
  // and characters past the fourteenth are ignored.
  for (std::size_t i = 1; i <= ControlFlag::Count; ++i) flags[i] = i <= bits.size() && bits[i - 1] == '1';
  return flags;
}

void ApplyEnabledButtons(const TFlagControls& controls, std::string_view bits) {
  const TControlFlags flags = BitsToFlags(bits);
  for (std::size_t i = 1; i <= ControlFlag::Count; ++i) {
    const FlagControl& control = controls[i];
    if (control.image == nullptr || control.image->isEnabled() == flags[i]) continue;
    control.image->setEnabled(flags[i]);
    if (control.card != nullptr) control.card->setEnabled(flags[i]);
  }
}

void ApplyLights(const TFlagControls& controls, std::string_view bits, TControlFlags& lightMemory) {
  const TControlFlags flags = BitsToFlags(bits);
  for (std::size_t i = 1; i <= ControlFlag::Count; ++i) {
    const FlagControl& control = controls[i];
    if (flags[i] == lightMemory[i] || control.image == nullptr || control.litPicture < 0) continue;
    control.image->SetPictureIndex(flags[i] ? control.litPicture : control.darkPicture);
  }
  // Stored only after the loop, which still needs the old flags. Flags without a control or
  // picture are remembered too.
  lightMemory = flags;
}
