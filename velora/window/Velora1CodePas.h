#pragma once

#include <string>
#include <string_view>

#include "velora/engine/OneBasedArray.h"
#include "velora/engine/PokerEngineButtonsAndLights.h"

class PictureControl;

// The glue between the engine's fourteen control flags (enabled and lit, see
// PokerEngineButtonsAndLights.h) and the window's pictures.
//
// A flag set travels to the glue as a bit string: fourteen characters, the
// i-th for flag i, "1" for true and anything else for false.

using TControlFlags = OneBasedArray<bool, ControlFlag::Count>;

// The window's pictures behind one flag index.
struct FlagControl {
  PictureControl* image = nullptr;  // the control enabled by the flag (the hold marker for 1 to 5)
  PictureControl* card = nullptr;   // 1 to 5 only: the card above the marker, enabled with it
  int litPicture = -1;              // button picture while lit, -1 for none (6 and 7)
  int darkPicture = -1;             // button picture while dark, -1 for none
};

using TFlagControls = OneBasedArray<FlagControl, ControlFlag::Count>;

// Lit and dark button pictures of each flag index, in index order.
TFlagControls FlagPictures();

// The bit string of a flag set, and back.
std::string FlagsToBits(const TControlFlags& flags);
TControlFlags BitsToFlags(std::string_view bits);

// Enables or disables each index's control where it differs from the bit
// string; for 1 to 5 the hold marker is compared and marker and card are set
// together.
void ApplyEnabledButtons(const TFlagControls& controls, std::string_view bits);

// Shows the lit or dark picture of every index whose flag differs from
// `lightMemory` (6 and 7 have none), then remembers the new flags. Unchanged
// lights are not repainted.
void ApplyLights(const TFlagControls& controls, std::string_view bits, TControlFlags& lightMemory);
