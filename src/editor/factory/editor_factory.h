#pragma once

// How this product wires the processor: the plug-in entry's setup builder, the
// editor factory and the channel hooks, in one record for
// velomamp::createPluginFilter.

#include "processor/product.h"

namespace velomamp::kestwell {

const ProductWiring& productWiring();

// True when the editor's art can be found: "dashboard.webp" in the art folder
// variable's folder or in the factory data folder's art folder.
bool artFound(const Setup& setup);

}  // namespace velomamp::kestwell
