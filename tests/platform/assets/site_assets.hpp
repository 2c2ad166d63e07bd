// The asset table packed from tests/platform/assets/site at build time.
#pragma once

#include "platform/assets/assets.hpp"

namespace qs::assets {
const AssetTable& site_assets();
}

#ifndef QS_TEST_SITE_DIR
#error "link qs_test_site"
#endif
