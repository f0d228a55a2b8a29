#include "XErrors.h"

// Kept apart from the tests: Xlib's macros (None, Bool, ...) clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace Kestrin::Testing
{
namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrors()
{
    XSetErrorHandler (ignoreError);
}
} // namespace Kestrin::Testing
