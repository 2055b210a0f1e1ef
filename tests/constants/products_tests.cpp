/*
 * Checks the product table and the functions that look things up in it by key. The first two tests
 * hold the rows to shared naming rules, a fixed order and a few literal values. The others go
 * through findProduct, productPageLink and productDataFolder, including what they return for a key
 * that is not in the table: a null pointer, an empty link, or a folder named after the key itself.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "constants/products.h"

namespace {

using velomamp::findProduct;
using velomamp::productTable;

TEST(Products, EveryRowFollowsTheFamilyRules) {
    std::set<std::string_view> keys, slugs;
    for (const auto& row : productTable) {
        SCOPED_TRACE(std::string(row.key));
        // The record is dereferenced on the next line, so a null one has to end the test here.
        ASSERT_NE(row.record, nullptr);
        const auto& p = *row.record;
        EXPECT_TRUE(keys.insert(row.key).second);
        EXPECT_TRUE(slugs.insert(p.slug).second);
        EXPECT_EQ(p.maker, "Quillfen");
        EXPECT_EQ(p.repository, "quillfen-" + std::string(p.slug));
        EXPECT_EQ(p.serviceName, p.slug);
        // Being empty is not enough: the data pointer must be null too. A view of an empty literal
        // has size 0 but a real address, and would fail.
        EXPECT_EQ(p.extra.data(), nullptr);
        EXPECT_EQ(p.extra.size(), 0u);
        EXPECT_EQ(p.accent, 0xff9778ffu);
        // The slug is the display name, lower case and hyphenated.
        const auto slugFromName =
            juce::String(std::string(p.displayName)).toLowerCase().replaceCharacter(' ', '-').toStdString();
        EXPECT_EQ(p.slug, slugFromName);

        const bool generic = row.key == "VelomAmp" || row.key == "VelomBass";
        const bool bass = juce::String(std::string(row.key)).endsWith("Bass");
        // The generic case has to be decided first, because "VelomBass" ends in "Bass" as well. It
        // belongs directly under /tarnwick/, while ZelvithBass goes under /tarnwick/bass-amps/.
        const std::string category = generic ? "/tarnwick/"
                                     : bass  ? "/tarnwick/bass-amps/"
                                             : "/tarnwick/guitar-amps/";
        EXPECT_EQ(p.webPage, std::string(velomamp::makerWebSite) + category + std::string(p.slug));
    }
    EXPECT_EQ(keys.size(), 12u);
}

TEST(Products, TableOrderAndThisProduct) {
    const char* order[] = {"VelomAmp",     "VelomBass",     "WexmoorAmp",    "KestwellAmp",
                           "DunmarrowAmp", "SorrelbyAmp",   "TollarinAmp",   "OstrevaneAmp",
                           "CorvelleAmp",  "PellacordBass", "BrackwendBass", "ZelvithBass"};
    // The loop takes its length from productTable, so a new row needs its key added to order at
    // the same position.
    for (size_t i = 0; i < productTable.size(); ++i) EXPECT_EQ(productTable[i].key, order[i]);

    const auto* sorrelby = findProduct("SorrelbyAmp");
    ASSERT_NE(sorrelby, nullptr);
    EXPECT_EQ(sorrelby->displayName, "Sorrelby Amp");
    EXPECT_EQ(sorrelby->slug, "sorrelby-amp");
    EXPECT_EQ(sorrelby->repository, "quillfen-sorrelby-amp");
    EXPECT_EQ(sorrelby->webPage, std::string(velomamp::makerWebSite) + "/tarnwick/guitar-amps/sorrelby-amp");
    // For the two generic products the display name can't be derived from the key, so it is given
    // here in full.
    EXPECT_EQ(findProduct("VelomAmp")->displayName, "Guitar Amp");
    EXPECT_EQ(findProduct("VelomBass")->displayName, "Bass Amp");
    EXPECT_EQ(findProduct("VelomBass")->webPage, std::string(velomamp::makerWebSite) + "/tarnwick/bass-amp");
}

// A key has to match in full, including case, spaces and length; nothing is trimmed or completed.
TEST(Products, NearMissKeysFindNothing) {
    const std::string_view misses[] = {
        "",           "sorrelbyamp",  "SORRELBYAMP",  "SorrelbyAmp ", " SorrelbyAmp",
        "SorrelbyAm", "SorrelbyAmpX", "Sorrelby Amp", "sorrelby-amp", "VelomAmp\n"};
    for (auto key : misses) {
        SCOPED_TRACE(testing::Message() << '"' << key << '"');
        EXPECT_EQ(findProduct(key), nullptr);
    }
    // A key given with its length ignores whatever follows it.
    const char buffer[] = "SorrelbyAmpTrailing";
    // The first 11 characters are "SorrelbyAmp"; with 12 the "T" joins the key and the match is
    // lost.
    EXPECT_EQ(findProduct(buffer, 11), findProduct("SorrelbyAmp"));
    EXPECT_EQ(findProduct(buffer, 12), nullptr);
    EXPECT_EQ(findProduct(nullptr, 0), nullptr);
    // An embedded NUL is part of the key, not its end.
    EXPECT_EQ(findProduct(std::string_view("SorrelbyAmp\0", 12)), nullptr);
}

// The slug serves twice, as the end of the path and as utm_source. The flag picks utm_medium: true
// gives app, false gives plugin.
TEST(Products, PageLinkCarriesTheTrackingQuery) {
    const auto base = juce::String(std::string(velomamp::makerWebSite));
    EXPECT_EQ(velomamp::productPageLink("SorrelbyAmp", true),
              base + "/tarnwick/guitar-amps/sorrelby-amp?utm_source=sorrelby-amp&utm_medium=app");
    EXPECT_EQ(velomamp::productPageLink("ZelvithBass", false),
              base + "/tarnwick/bass-amps/zelvith-bass?utm_source=zelvith-bass&utm_medium=plugin");
    // An unknown key gives an empty string, not a link to the bare site, so callers can test for
    // it.
    EXPECT_TRUE(velomamp::productPageLink("sorrelbyAmp", true).isEmpty());
    EXPECT_TRUE(velomamp::productPageLink("", false).isEmpty());
    EXPECT_TRUE(velomamp::productPageLink(nullptr, false).isEmpty());
    EXPECT_TRUE(base.startsWith("https://"));
}

TEST(Products, DataFolderIsNamedAfterTheDisplayName) {
    const juce::File root("/home/someone/.config");
    EXPECT_EQ(velomamp::productDataFolder("SorrelbyAmp", root).getFullPathName(),
              "/home/someone/.config/Quillfen/Amps/Sorrelby Amp");
    // An unknown key still gets a folder of its own, named after the key, where a known one uses
    // the display name with its space.
    EXPECT_EQ(velomamp::productDataFolder("MysteryAmp", root).getFullPathName(),
              "/home/someone/.config/Quillfen/Amps/MysteryAmp");
    // Without a root the user's application data folder is used. Three steps up undo the product
    // folder, Amps and Quillfen.
    EXPECT_EQ(velomamp::productDataFolder("SorrelbyAmp")
                  .getParentDirectory()
                  .getParentDirectory()
                  .getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
}

}  // namespace
