/*
 * These tests pin down how update settings are shared: one product name and path give one store
 * for as long as someone holds it, and dropping the last holder writes the file. The second group
 * builds whole processors and checks that they reach the same store, and that their update checker
 * is filled in from it and from the product's id.
 */
#include <gtest/gtest.h>

#include "processor/update_store.h"
#include "support/fixtures.h"

namespace {

using velomamp::prefs::UpdateStore;

TEST(UpdateStore, OnePerProductWhileAnyProcessorHoldsIt) {
    // Declared before the stores, so it is destroyed after them and the folder still exists when
    // the last holder saves.
    velotest::TempDir dir;
    const auto path = juce::File(dir.path().string()).getChildFile("a/update.settings");
    auto first = UpdateStore::forProduct("TestAmpOne", path);
    auto second = UpdateStore::forProduct("TestAmpOne", path);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(UpdateStore::forProduct("TestAmpTwo", path.getSiblingFile("b.settings")).get(), first.get());
    first->file.setValue("updateLastSeenLatest", "2.0.0");
    first.reset();
    EXPECT_EQ(second->file.getValue("updateLastSeenLatest"), "2.0.0");  // still the same store
    second.reset();                                                     // the last one: the file is saved
    // With no holder left this opens a new store, so the value has to come from the file.
    auto again = UpdateStore::forProduct("TestAmpOne", path);
    EXPECT_EQ(again->file.getValue("updateLastSeenLatest"), "2.0.0");
    EXPECT_TRUE(path.existsAsFile());
}

TEST(UpdateStore, FileAndLockName) {
    EXPECT_EQ(velomamp::prefs::updateStoreFile("SorrelbyAmp").getFileName(), "update.settings");
    EXPECT_EQ(velomamp::prefs::updateLockKey(juce::File("/tmp/Some/Path")),
              velomamp::prefs::updateLockKey(juce::File("/TMP/some/PATH")));
    // h = 101 h + c over "/a": 101 * 47 + 97.
    EXPECT_EQ(velomamp::prefs::updateLockKey(juce::File("/a")), juce::String::toHexString(101 * 47 + 97));
}

}  // namespace

#include "processor_fixture.h"

namespace {

TEST(UpdateStore, ProcessorsOfOneProductShareItAndConfigureTheirChecker) {
    const auto product = velotest::plainProduct();
    auto first = velotest::makeProcessor(product);
    auto second = velotest::makeProcessor(product);
    EXPECT_EQ(first->updateSettings().get(), second->updateSettings().get());
    const auto& config = first->updateChecker().configuration();
    EXPECT_EQ(config.currentVersion, "1.0.0");
    EXPECT_EQ(config.serviceProduct, "quillfen-sorrelby-amp");
    EXPECT_EQ(config.productName, "sorrelby-amp");
    EXPECT_EQ(config.settingsFile(), &first->updateSettings()->file);
    EXPECT_TRUE(config.downloadPage.contains("utm_source=sorrelby-amp"));

    // An id with no known service leaves serviceProduct empty, and the processor is still built.
    auto unknown = product;
    unknown.id = "NoSuchAmp";
    auto third = velotest::makeProcessor(unknown);
    EXPECT_TRUE(third->updateChecker().configuration().serviceProduct.isEmpty());
}

}  // namespace
