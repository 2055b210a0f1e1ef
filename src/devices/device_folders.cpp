/*
 * Resolves where a product's user devices live, without touching the disk here.
 */
#include "devices/device_folders.h"

#include "constants/products.h"

namespace velomamp::device {

juce::File devicesFolder(const juce::String& productKey, const FolderRoots& roots) {
    // scanFolders checks for this empty File before it creates the directory.
    if (roots.userData == juce::File()) return {};
    return velomamp::productDataFolder(productKey.toStdString(), roots.userData).getChildFile("Devices");
}

}  // namespace velomamp::device
