// The one ExtractSession of the process; its fields are described beside them.
#include "engine/session.h"

ExtractSession session;

void unwindTo(int code) {
    session.unwindCode = code;
#if defined(SFX_FREESTANDING)
    __builtin_longjmp(session.recovery->context, 1);
#else
    longjmp(session.recovery->context, 1);
#endif
}
