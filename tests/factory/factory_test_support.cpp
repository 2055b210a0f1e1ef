/*
 * Passes the build's own folder and product key to the device library's reader.
 */
#include "factory_test_support.h"

#include "devices/device_folders.h"

namespace factorytest {

juce::StringArray setList() {
    return velomamp::device::readFactorySet(folder(), productKey());
}

}  // namespace factorytest
