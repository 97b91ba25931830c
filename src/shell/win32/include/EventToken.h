// WebView2.h includes <EventToken.h>; the mingw headers spell it in lower case.
#pragma once
#include <eventtoken.h>
