#pragma once
// Resource identifiers shared by tamsurin.rc and the code. MAINICON is a named resource.

#define TAMSURIN_VERSION_BINARY 1, 0, 0, 0
#define TAMSURIN_VERSION_TEXT "1.0.0.0"
