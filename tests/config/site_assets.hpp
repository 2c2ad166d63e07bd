// The asset table packed from tests/config/site at build time.
#pragma once

#include "config/assets.hpp"

namespace qs::assets {
const AssetTable& site_assets();
}

#ifndef QS_TEST_SITE_DIR
#error "link qs_test_site"
#endif
