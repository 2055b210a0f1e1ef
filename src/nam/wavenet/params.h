#pragma once

#include <vector>

#include "nam/activations.h"

// The shape of a WaveNet: one record per layer array and the optional
// post-stack head. Every LayerArrayParams passes its validating constructor,
// so its list lengths agree wherever one is used.
namespace nam::wavenet {

enum class GatingMode : int { NONE = 0, GATED = 1, BLENDED = 2 };

struct Layer1x1Params {
    bool active = true;
    int groups = 1;
};

struct Head1x1Params {
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

struct FiLMParams {
    bool active = false;
    bool shift = false;
    int groups = 1;
};

class LayerArrayParams {
public:
    // Throws std::invalid_argument when head_kernel_size is below 1, there are
    // no layers, or a per-layer list differs in length from dilations.
    LayerArrayParams(int input_size, int condition_size, int head_size, int head_kernel_size, int channels,
                     int bottleneck, std::vector<int> kernel_sizes, std::vector<int> dilations,
                     std::vector<activations::ActivationConfig> activation_configs,
                     std::vector<GatingMode> gating_modes, bool head_bias, int groups_input,
                     int groups_input_mixin, Layer1x1Params layer1x1, Head1x1Params head1x1,
                     std::vector<activations::ActivationConfig> secondary_activation_configs,
                     FiLMParams conv_pre_film, FiLMParams conv_post_film, FiLMParams input_mixin_pre_film,
                     FiLMParams input_mixin_post_film, FiLMParams activation_pre_film,
                     FiLMParams activation_post_film, FiLMParams layer1x1_post_film,
                     FiLMParams head1x1_post_film);

    int input_size;
    int condition_size;
    int head_size;
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondary_activation_configs;
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;
};

struct HeadParams {
    int in_channels = 0;  // the head_size of the last layer array
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    activations::ActivationConfig activation;
};

}  // namespace nam::wavenet
