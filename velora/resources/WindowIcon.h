#pragma once

#include <QIcon>

// The program's icon: two fanned cards, the ace of spades in front of the ace
// of hearts, on a rounded green tile. Drawn at the usual icon sizes.
QIcon MakeWindowIcon();
