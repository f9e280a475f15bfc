#pragma once
// Numbers of the engine's actions and abilities, asked through IsSupport and HasAbility. Only the
// numbers are fixed; the engines answer them.
using VrEngAction = int;
using VrEngAbility = int;
