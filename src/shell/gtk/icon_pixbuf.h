#pragma once
// The program's icon for GTK windows and dialogs.
#include <gtk/gtk.h>

#include "icon.h"

namespace korvalix {

// A new pixbuf holding the icon's pixels, owned by the caller; none when the icon is empty.
GdkPixbuf* icon_pixbuf(const IconPixels& icon);

}  // namespace korvalix
