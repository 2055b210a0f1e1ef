/*
 * Stores the description of one layer array and refuses it when its per-layer lists do not line
 * up. The values are first moved into the members and then checked, so a failure throws out of the
 * constructor and no inconsistent record remains. Layer can therefore index every list with the
 * same layer number.
 */
#include "nam/wavenet/params.h"

#include <stdexcept>
#include <string>

namespace nam::wavenet {

namespace {

// Lengths are compared against dilations throughout. Ten dilations with nine kernel sizes give
// "dilations size (10) must match kernel_sizes size (9)".
void check_length(size_t dilations, size_t other, const char* name) {
    if (dilations != other)
        throw std::invalid_argument("LayerArrayParams: dilations size (" + std::to_string(dilations) +
                                    ") must match " + name + " size (" + std::to_string(other) + ")");
}

}  // namespace

// The lists are taken by value and moved into place, so the checks in the body read the members;
// the parameters have been moved from by then.
LayerArrayParams::LayerArrayParams(int input_size_, int condition_size_, int head_size_,
                                   int head_kernel_size_, int channels_, int bottleneck_,
                                   std::vector<int> kernel_sizes_, std::vector<int> dilations_,
                                   std::vector<activations::ActivationConfig> activation_configs_,
                                   std::vector<GatingMode> gating_modes_, bool head_bias_, int groups_input_,
                                   int groups_input_mixin_, Layer1x1Params layer1x1_, Head1x1Params head1x1_,
                                   std::vector<activations::ActivationConfig> secondary_activation_configs_,
                                   FiLMParams conv_pre_film_, FiLMParams conv_post_film_,
                                   FiLMParams input_mixin_pre_film_, FiLMParams input_mixin_post_film_,
                                   FiLMParams activation_pre_film_, FiLMParams activation_post_film_,
                                   FiLMParams layer1x1_post_film_, FiLMParams head1x1_post_film_)
    : input_size(input_size_),
      condition_size(condition_size_),
      head_size(head_size_),
      head_kernel_size(head_kernel_size_),
      channels(channels_),
      bottleneck(bottleneck_),
      kernel_sizes(std::move(kernel_sizes_)),
      dilations(std::move(dilations_)),
      activation_configs(std::move(activation_configs_)),
      gating_modes(std::move(gating_modes_)),
      head_bias(head_bias_),
      groups_input(groups_input_),
      groups_input_mixin(groups_input_mixin_),
      layer1x1(layer1x1_),
      head1x1(head1x1_),
      secondary_activation_configs(std::move(secondary_activation_configs_)),
      conv_pre_film(conv_pre_film_),
      conv_post_film(conv_post_film_),
      input_mixin_pre_film(input_mixin_pre_film_),
      input_mixin_post_film(input_mixin_post_film_),
      activation_pre_film(activation_pre_film_),
      activation_post_film(activation_post_film_),
      layer1x1_post_film(layer1x1_post_film_),
      head1x1_post_film(head1x1_post_film_) {
    // Channel counts and groups are not examined here; Layer::validate covers them for each layer.
    if (head_kernel_size < 1) throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
    // Needed besides the length checks, because lists that are all empty would agree at 0 and
    // pass.
    if (kernel_sizes.empty()) throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
    check_length(dilations.size(), kernel_sizes.size(), "kernel_sizes");
    check_length(dilations.size(), activation_configs.size(), "activation_configs");
    check_length(dilations.size(), gating_modes.size(), "gating_modes");
    // Needs one entry per layer even where the gating mode is NONE; Layer reads the entry only for
    // gated and blended layers.
    check_length(dilations.size(), secondary_activation_configs.size(), "secondary_activation_configs");
}

}  // namespace nam::wavenet
