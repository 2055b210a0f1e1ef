/*
 * Checks the activation functions through the path a model file takes: a JSON description becomes
 * an ActivationConfig, get_activation turns that into an object, and apply rewrites values in
 * place. The results are compared with scalar formulas written here, then at exact edge values.
 * Further tests pin down which defaults the parser fills in, which errors it raises, and when two
 * requests share one instance. The last ones cover matrices, where PReLU slopes depend on the row,
 * and make sure that apply does not allocate.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nam/activations.h"
#include "support/alloc_trap.h"

using nam::activations::Activation;
using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using json = nlohmann::json;

namespace {

// Takes x by value because apply overwrites its buffer, so the caller's input stays intact for the
// reference formula.
std::vector<float> applied(const json& description, std::vector<float> x) {
    auto activation = Activation::get_activation(ActivationConfig::from_json(description));
    activation->apply(x.data(), static_cast<long>(x.size()));
    return x;
}

// Reference for both Sigmoid and SiLU, the latter being v times this.
float sigmoid(float x) {
    return 1.0f / (1.0f + std::exp(-x));
}

}  // namespace

TEST(Activations, EveryFunctionMatchesItsFormula) {
    std::vector<float> x;
    // The 81 values run from -6.92 to 6.92, past the bends at 1 and 3 where the hard functions
    // change branch.
    for (int i = -40; i <= 40; ++i) x.push_back(0.173f * i);  // odd length exercises the scalar tail
    // The reference is a plain function pointer, so the lambdas in the table must not capture
    // anything.
    struct Case {
        json description;
        float (*reference)(float);
    };
    // The Fasttanh row compares the array form with the library's own scalar function, not with
    // std::tanh. The PReLU row gives both a single slope and a list, and expects the single slope,
    // 0.1, to win.
    const Case cases[] = {
        {"Tanh", [](float v) { return std::tanh(v); }},
        {"Hardtanh", [](float v) { return std::min(1.0f, std::max(-1.0f, v)); }},
        {"Fasttanh", nam::activations::fast_tanh},
        {"ReLU", [](float v) { return v > 0 ? v : 0.0f; }},
        {{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}, [](float v) { return v > 0 ? v : 0.2f * v; }},
        {{{"type", "PReLU"}, {"negative_slope", 0.1}, {"negative_slopes", {0.2, 0.3}}},
         [](float v) { return v > 0 ? v : 0.1f * v; }},
        {"Sigmoid", sigmoid},
        {"SiLU", [](float v) { return v * sigmoid(v); }},
        {"Hardswish", [](float v) { return (std::clamp(v + 3.0f, 0.0f, 6.0f) * v) * 0.166666672f; }},
        {{{"type", "LeakyHardTanh"}, {"min_val", -0.5}},
         [](float v) {
             // Just min_val is given, so the upper bound 1 and both slopes of 0.01 are the
             // defaults. For v = -1.5 this gives -1 * 0.01 - 0.5 = -0.51.
             if (v < -0.5f) return (v + 0.5f) * 0.01f - 0.5f;
             if (v > 1.0f) return (v - 1.0f) * 0.01f + 1.0f;
             return v;
         }},
        {"Softsign", [](float v) { return v / (std::fabs(v) + 1.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.dump());
        const auto y = applied(c.description, x);
        // The tolerance is absolute: near 6.9, the largest value here, 2e-6 is about four float
        // steps.
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], c.reference(x[i]), 2e-6f) << x[i];
    }
}

TEST(Activations, EdgeValues) {
    // At -3 the clamp gives 0, and 0 times -3 is negative zero. EXPECT_EQ treats that as equal to
    // 0, so the sign needs its own check. At 1 the product is 4 * 0.166666672, which pins the
    // rounded constant.
    const auto hs = applied("Hardswish", {-3.0f, 3.0f, 1.0f, 0.0f});
    EXPECT_EQ(hs[0], 0.0f);
    EXPECT_TRUE(std::signbit(hs[0]));
    EXPECT_EQ(hs[1], 3.0f);
    EXPECT_EQ(hs[2], 0.666666687f);
    EXPECT_EQ(hs[3], 0.0f);
    // Exact equality: the approximation must be odd to the last bit, not just within a tolerance.
    for (float v : {0.3f, 1.7f, 5.0f})
        EXPECT_EQ(nam::activations::fast_tanh(-v), -nam::activations::fast_tanh(v));
    EXPECT_EQ(nam::activations::fast_tanh(0.0f), 0.0f);
    for (const char* name : {"ReLU", "LeakyReLU", "PReLU"}) EXPECT_EQ(applied(name, {0.0f})[0], 0.0f) << name;
}

TEST(Activations, ConfigFromJson) {
    EXPECT_EQ(ActivationConfig::from_json("SiLU").type, ActivationType::SiLU);
    // SiLU has no class of its own name here: it must come back as an ActivationSwish. The cast
    // gives null for any other class.
    EXPECT_NE(dynamic_cast<nam::activations::ActivationSwish*>(
                  Activation::get_activation(ActivationConfig::from_json("SiLU")).get()),
              nullptr);
    // Names are case-sensitive in both the string form and the object form, and the message
    // repeats the name as it was written.
    for (json bad : {json("silu"), json({{"type", "tanh"}})}) {
        try {
            ActivationConfig::from_json(bad);
            FAIL() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unknown activation type: " + std::string(bad.is_string() ? "silu" : "tanh"));
        }
    }
    try {
        // A number is neither of the two accepted forms, so it fails before any name is looked up.
        ActivationConfig::from_json(json(3));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid activation config: expected string or object");
    }
    // The object form fills in the default slope, while the bare name in the next check leaves it
    // unset. Code that reads the config must handle both.
    EXPECT_EQ(*ActivationConfig::from_json({{"type", "LeakyReLU"}}).negative_slope, 0.01f);
    EXPECT_FALSE(ActivationConfig::from_json("LeakyReLU").negative_slope.has_value());
    // One given bound must not stop the other three values from getting their defaults.
    const auto lht = ActivationConfig::from_json({{"type", "LeakyHardTanh"}, {"min_val", -0.5}});
    EXPECT_EQ(*lht.min_val, -0.5f);
    EXPECT_EQ(*lht.max_val, 1.0f);
    EXPECT_EQ(*lht.min_slope, 0.01f);
    EXPECT_EQ(*lht.max_slope, 0.01f);
    const auto prelu = ActivationConfig::from_json(
        {{"type", "PReLU"}, {"negative_slope", 0.1}, {"negative_slopes", {0.2, 0.3}}});
    EXPECT_EQ(*prelu.negative_slope, 0.1f);
    // The list is dropped at parsing when a single slope is present, so later code never has to
    // choose between them.
    EXPECT_FALSE(prelu.negative_slopes.has_value());
    // A value of the wrong type surfaces as the JSON library's own exception, not as the
    // runtime_error used for unknown names.
    EXPECT_THROW(ActivationConfig::from_json({{"type", "LeakyReLU"}, {"negative_slope", "x"}}),
                 json::type_error);
}

TEST(Activations, SharedAndOwnInstances) {
    const auto tanh1 = Activation::get_activation(ActivationConfig::from_json("Tanh"));
    const auto tanh2 = Activation::get_activation(ActivationConfig::from_json("Tanh"));
    EXPECT_EQ(tanh1.get(), tanh2.get());
    // Both temporaries live until the comparison ends, so equal addresses mean one shared object
    // and not reused memory.
    EXPECT_EQ(Activation::get_activation(ActivationConfig::from_json("LeakyReLU")).get(),
              Activation::get_activation(ActivationConfig::simple(ActivationType::LeakyReLU)).get());
    const json prelu = {{"type", "PReLU"}, {"negative_slopes", {0.5, 0.25}}};
    // A slope list belongs to one model's layer, so even identical lists must give separate
    // objects.
    EXPECT_NE(Activation::get_activation(ActivationConfig::from_json(prelu)).get(),
              Activation::get_activation(ActivationConfig::from_json(prelu)).get());
    EXPECT_THROW(Activation::get_activation(
                     ActivationConfig::from_json({{"type", "PReLU"}, {"negative_slopes", json::array()}})),
                 std::invalid_argument);
}

TEST(Activations, PReLUSlopesFollowRowsInBothForms) {
    auto prelu = Activation::get_activation(
        ActivationConfig::from_json({{"type", "PReLU"}, {"negative_slopes", {0.5, 0.25}}}));
    // All entries are -1, so each result is simply the negated slope of its row. The same data
    // goes in once as a whole matrix and once as a block of columns, and both calls must pick
    // slopes by row.
    Eigen::MatrixXf m = -Eigen::MatrixXf::Ones(2, 3);
    Eigen::MatrixXf flat = m;
    prelu->apply(m);
    prelu->apply(flat.leftCols(3));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m(0, c), -0.5f);
        EXPECT_EQ(m(1, c), -0.25f);
    }
    EXPECT_EQ(m, flat);
    // A single slope on several rows wraps instead of reading past the list.
    auto single =
        Activation::get_activation(ActivationConfig::from_json({{"type", "PReLU"}, {"negative_slope", 0.5}}));
    // Three rows with one slope: rows 1 and 2 must also use slope 0, giving -1 * 0.5 throughout.
    Eigen::MatrixXf three = -Eigen::MatrixXf::Ones(3, 2);
    single->apply(three);
    EXPECT_TRUE((three.array() == -0.5f).all());
}

TEST(Activations, ApplyAllocatesNothing) {
    Eigen::MatrixXf m = Eigen::MatrixXf::Random(16, 64);
    for (const char* name : {"Tanh", "Fasttanh", "Sigmoid", "SiLU", "Hardswish", "Softsign", "ReLU"}) {
        // Fetched outside the trap, since creating an instance may allocate and only apply is
        // under test.
        auto a = Activation::get_activation(ActivationConfig::from_json(name));
        EXPECT_NO_ALLOCATION(a->apply(m.leftCols(32)));
        EXPECT_NO_ALLOCATION(a->apply(m));
    }
}
