#pragma once

#include "AppResolver.h"
#include "AxReader.h"
#include "ElementFinder.h"
#include "FakeAccessibility.h"
#include "HelperState.h"

namespace tevra::test {

// The tool's read side wired to an in-memory accessibility tree, a hand-driven clock and
// no installed applications.
struct FakeReadSide {
    FakeAccessibility ax;
    FakeClock clock;
    HelperState state;
    AxReader reader{ax, clock, state};
    NoCatalog catalog;
    AppResolver resolver{reader, catalog};
    ElementFinder finder{reader, resolver};
};

} // namespace tevra::test
