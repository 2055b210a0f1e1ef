/*
 * Builds one layer of a layer array from its parameters and runs it block by block. A block
 * arrives through InputSlot; Process convolves it, adds the projected condition, activates the mix
 * and feeds two outputs: the next layer's input, through the output 1x1 where there is one, and
 * the running head sum. Flags fixed in the constructor decide which steps the convolution and the
 * output 1x1 take over, and both Process and SetMaxBufferSize follow them. Weights and
 * SetMaxBufferSize come before the first block; after that each InputSlot call pairs with one
 * Process call of the same length.
 */
#include "nam/wavenet/layer.h"

#include <stdexcept>
#include <string>

namespace nam::wavenet::detail {

// With shift on, the projection is twice as tall: for input_dim 8 it yields 16 rows, 0-7 the
// scales and 8-15 the shifts. Process relies on this row order.
FiLM::FiLM(int condition_size, int input_dim, const FiLMParams& params)
    : _conv(condition_size, params.shift ? 2 * input_dim : input_dim, true, params.groups),
      _shift(params.shift),
      _input_dim(input_dim) {}

void FiLM::SetMaxBufferSize(int max_buffer_size) {
    _conv.SetMaxBufferSize(max_buffer_size);
    _output.resize(_input_dim, max_buffer_size);
}

// num_frames must not exceed the size given to SetMaxBufferSize, since the output is filled in
// place and never grown here.
void FiLM::Process(const ConstBlockRef& input, const ConstBlockRef& condition, int num_frames) noexcept {
    _conv.process_(condition, num_frames);
    const auto& s = _conv.GetOutput();
    auto out = _output.leftCols(num_frames);
    out.array() = input.leftCols(num_frames).array() * s.topLeftCorner(_input_dim, num_frames).array();
    if (_shift) out += s.block(_input_dim, 0, _input_dim, num_frames);
}

// The result is built in _output and copied back afterwards, so block can serve as both source and
// target.
void FiLM::ProcessInPlace(BlockRef block, const ConstBlockRef& condition, int num_frames) noexcept {
    Process(block, condition, num_frames);
    block.leftCols(num_frames) = _output.leftCols(num_frames);
}

GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> primary,
                                   std::shared_ptr<activations::Activation> secondary, int channels)
    : _primary(std::move(primary)), _secondary(std::move(secondary)), _channels(channels) {
    if (channels <= 0)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
    // Sized once here; the assignments in apply then keep the same length and do not allocate on
    // the audio thread.
    _work_primary.resize(channels);
    _work_secondary.resize(channels);
}

// Works one column at a time. With 2 channels, a column [a, b, c, d] becomes [p(a)*s(c),
// p(b)*s(d), c, d]: the lower half keeps its raw values, so callers read only the top rows.
void GatingActivation::apply(BlockRef input, int num_frames) noexcept {
    for (int t = 0; t < num_frames; ++t) {
        _work_primary = input.col(t).head(_channels);
        _primary->apply(_work_primary.data(), _channels);
        _work_secondary = input.col(t).segment(_channels, _channels);
        _secondary->apply(_work_secondary.data(), _channels);
        input.col(t).head(_channels) = _work_primary.cwiseProduct(_work_secondary);
    }
}

BlendedActivation::BlendedActivation(std::shared_ptr<activations::Activation> primary,
                                     std::shared_ptr<activations::Activation> secondary, int channels)
    : _primary(std::move(primary)), _secondary(std::move(secondary)), _channels(channels) {
    _work_primary.resize(channels);
    _work_secondary.resize(channels);
    _work_raw.resize(channels);
}

void BlendedActivation::apply(BlockRef input, int num_frames) noexcept {
    for (int t = 0; t < num_frames; ++t) {
        // The untouched values are kept apart because the primary activation overwrites its work
        // vector, and the blend needs both forms.
        _work_raw = input.col(t).head(_channels);
        _work_primary = _work_raw;
        _primary->apply(_work_primary.data(), _channels);
        _work_secondary = input.col(t).segment(_channels, _channels);
        _secondary->apply(_work_secondary.data(), _channels);
        // A secondary value of 0.25 with primary 0.8 and raw 0.4 gives 0.25*0.8 + 0.75*0.4 = 0.5.
        // A value of 1 passes the activated signal alone, 0 the raw one.
        input.col(t).head(_channels).array() = _work_secondary.array() * _work_primary.array() +
                                               (1.0f - _work_secondary.array()) * _work_raw.array();
    }
}

namespace {

// Gated and blended layers need two values per bottleneck channel, one for each activation, so the
// convolution and the condition's projection are made twice as wide.
int gate_factor(GatingMode mode) {
    return mode == GatingMode::NONE ? 1 : 2;
}

}  // namespace

// index must lie within the per-layer lists, whose equal lengths the LayerArrayParams constructor
// has already ensured. The first failing check decides which message is thrown.
void Layer::validate(const LayerArrayParams& p, int index) {
    const int width = gate_factor(p.gating_modes[index]) * p.bottleneck;
    check_grouped_shape(p.channels, width, p.groups_input);
    // Zero passes this check; only negative values are refused here.
    if (p.dilations[index] < 0 || p.kernel_sizes[index] < 0)
        throw std::invalid_argument("Layer " + std::to_string(index) + ": kernel size (" +
                                    std::to_string(p.kernel_sizes[index]) + ") and dilation (" +
                                    std::to_string(p.dilations[index]) + ") must not be negative");
    check_grouped_shape(p.condition_size, width, p.groups_input_mixin);
    if (!p.layer1x1.active) {
        if (p.bottleneck != p.channels)
            throw std::invalid_argument("When layer1x1.active is false, bottleneck (" +
                                        std::to_string(p.bottleneck) + ") must equal channels (" +
                                        std::to_string(p.channels) + ")");
        // The constructor makes this unit only alongside the 1x1, so without the check the setting
        // would be dropped silently.
        if (p.layer1x1_post_film.active)
            throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
    }
    if (!p.head1x1.active && p.head1x1_post_film.active)
        throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");
    // Repeats the test and message of GatingActivation's constructor, so that validate alone
    // reports it without building anything.
    if (p.gating_modes[index] == GatingMode::GATED && p.bottleneck <= 0)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
}

Layer::Layer(const LayerArrayParams& p, int index)
    : _gating_mode(static_cast<int>(p.gating_modes[index])),
      _bottleneck(p.bottleneck),
      _channels(p.channels) {
    const GatingMode mode = p.gating_modes[index];
    const int width = gate_factor(mode) * p.bottleneck;
    _conv.set_size_(p.channels, width, p.kernel_sizes[index], true, p.dilations[index], p.groups_input);
    _input_mixin = Conv1x1(p.condition_size, width, false, p.groups_input_mixin);
    _activation = activations::Activation::get_activation(p.activation_configs[index]);
    validate(p, index);
    if (p.layer1x1.active)
        _layer1x1 = std::make_unique<Conv1x1>(p.bottleneck, p.channels, true, p.layer1x1.groups);
    if (p.head1x1.active)
        _head1x1 = std::make_unique<Conv1x1>(p.bottleneck, p.head1x1.out_channels, true, p.head1x1.groups);
    _head_width = p.head1x1.active ? p.head1x1.out_channels : p.bottleneck;
    // A FiLM unit after the convolution or after the projection must see its own term before the
    // two are summed; only without both can the convolution produce the finished mix directly.
    _mix_in_conv_output = !p.conv_post_film.active && !p.input_mixin_post_film.active;
    // With a FiLM unit behind the 1x1 the residual has to be added after it, or the modulation
    // would scale the layer's input as well.
    _residual_in_layer1x1 = p.layer1x1.active && !p.layer1x1_post_film.active;
    // Gating rules this out because the primary activation then applies to the top half of the mix
    // only, and a FiLM unit before the activation because it must act on values not yet squashed.
    _tanh_in_conv = mode == GatingMode::NONE && _mix_in_conv_output && !p.activation_pre_film.active &&
                    dynamic_cast<const activations::ActivationTanh*>(_activation.get()) != nullptr;
    const bool head_reads_mix = mode == GatingMode::NONE && !p.head1x1.active;
    // A FiLM unit after the activation would still change what the head receives, so the
    // convolution may not add it early.
    _head_sum_in_conv = _tanh_in_conv && head_reads_mix && !p.activation_post_film.active;
    if (mode != GatingMode::NONE) {
        auto secondary = activations::Activation::get_activation(p.secondary_activation_configs[index]);
        if (mode == GatingMode::BLENDED)
            _blended_activation = std::make_unique<BlendedActivation>(_activation, secondary, p.bottleneck);
        else
            _gating_activation = std::make_unique<GatingActivation>(_activation, secondary, p.bottleneck);
    }
    const int k = p.condition_size;
    // An inactive unit stays a null pointer, which is what Process and films() test for.
    const auto make = [k](const FiLMParams& f, int dim) {
        return f.active ? std::make_unique<FiLM>(k, dim, f) : nullptr;
    };
    // Each size is the row count at that point of the path. With bottleneck 8 and gating, the
    // units before the activation handle 16 rows, while the one after it handles 8, since gating
    // leaves its result in the top half.
    _conv_pre_film = make(p.conv_pre_film, p.channels);
    _conv_post_film = make(p.conv_post_film, width);
    _input_mixin_pre_film = make(p.input_mixin_pre_film, k);
    _input_mixin_post_film = make(p.input_mixin_post_film, width);
    _activation_pre_film = make(p.activation_pre_film, width);
    _activation_post_film = make(p.activation_post_film, p.bottleneck);
    if (_layer1x1) _layer1x1_post_film = make(p.layer1x1_post_film, p.channels);
    if (_head1x1) _head1x1_post_film = make(p.head1x1_post_film, p.head1x1.out_channels);
}

// Returns a newly allocated vector, so it is called from setup code and not from Process.
std::vector<FiLM*> Layer::films() const {
    std::vector<FiLM*> all;
    for (const auto* f :
         {&_conv_pre_film, &_conv_post_film, &_input_mixin_pre_film, &_input_mixin_post_film,
          &_activation_pre_film, &_activation_post_film, &_layer1x1_post_film, &_head1x1_post_film})
        if (*f) all.push_back(f->get());
    return all;
}

// The iterator moves on through each unit in turn, so this order is the layout of the weight list;
// a swap would load values into the wrong unit. num_weights must count the same units.
void Layer::set_weights_(std::vector<float>::iterator& weights) {
    _conv.set_weights_(weights);
    _input_mixin.set_weights_(weights);
    if (_layer1x1) _layer1x1->set_weights_(weights);
    if (_head1x1) _head1x1->set_weights_(weights);
    for (FiLM* f : films()) f->set_weights_(weights);
}

long Layer::num_weights() const {
    long n = _conv.num_weights() + _input_mixin.num_weights();
    if (_layer1x1) n += _layer1x1->num_weights();
    if (_head1x1) n += _head1x1->num_weights();
    for (FiLM* f : films()) n += f->num_weights();
    return n;
}

void Layer::SetMaxBufferSize(int n) {
    _conv.SetMaxBufferSize(n);
    _input_mixin.SetMaxBufferSize(n);
    // Takes its row count from the convolution's output, so the convolution is sized first. The
    // buffer gets no columns when the convolution's output serves as the mix.
    _mix.resize(_conv.GetOutput().rows(), _mix_in_conv_output ? 0 : n);
    if (_layer1x1) _layer1x1->SetMaxBufferSize(n);
    _input.resize(_channels, _conv_pre_film ? n : 0);
    if (_head1x1) _head1x1->SetMaxBufferSize(n);
    for (FiLM* f : films()) f->SetMaxBufferSize(n);
}

void Layer::use_general_path_only() {
    _conv.use_general_path_only();
    _input_mixin.use_general_path_only();
    if (_layer1x1) _layer1x1->use_general_path_only();
    if (_head1x1) _head1x1->use_general_path_only();
}

// Remembers the slot for Process, which has no other way to find the block. With a FiLM unit in
// front, the convolution's own slot is requested later, inside Process.
float* Layer::InputSlot(int n) noexcept {
    float* slot = _conv_pre_film ? _input.data() : _conv.InputSlot(n);
    _slot = slot;
    return slot;
}

void Layer::Process(const Eigen::MatrixXf& condition, int n, float* next, float* head_sum) noexcept {
    const auto cond = condition.leftCols(n);
    const Eigen::Map<const Eigen::MatrixXf> input(_slot, _channels, n);
    if (_conv_pre_film) {
        // The history holds the modulated input; the input itself stays for the residual.
        _conv_pre_film->Process(input, cond, n);
        Eigen::Map<Eigen::MatrixXf>(_conv.InputSlot(n), _channels, n) =
            _conv_pre_film->GetOutput().leftCols(n);
    }

    // A null head pointer leaves the head sum to the end of Process.
    const kernels::Finish finish{_tanh_in_conv, _head_sum_in_conv ? head_sum : nullptr, _head_width};
    // With a FiLM unit before the projection the raw condition is no longer its input, so the
    // per-frame shortcut is not available.
    const float* mixin_column = _input_mixin_pre_film ? nullptr : _input_mixin.single_input_column();
    if (_mix_in_conv_output && mixin_column != nullptr) {
        // A one-channel condition's projection is a column times each frame's
        // value: the convolution adds it as it starts each frame.
        _conv.ProcessInSlot(n, nullptr, 0, mixin_column, condition.data(), condition.rows(), finish);
    } else {
        if (_input_mixin_pre_film) {
            // The condition is both the signal being modulated and the source of the modulation.
            _input_mixin_pre_film->Process(cond, cond, n);
            _input_mixin.process_(_input_mixin_pre_film->GetOutput(), n);
        } else {
            _input_mixin.process_(condition, n);
        }
        const auto& mixin = _input_mixin.GetOutput();
        if (_mix_in_conv_output) {
            // Nothing modulates either term on its own, so the convolution starts
            // from the condition's projection and its output is the mix.
            _conv.ProcessInSlot(n, mixin.data(), mixin.rows(), nullptr, nullptr, 1, finish);
        } else {
            // No finish is passed: the tanh and head shortcuts both require the mix to be in the
            // convolution's output, so neither is set on this path.
            _conv.ProcessInSlot(n);
            if (_conv_post_film) _conv_post_film->ProcessInPlace(_conv.GetOutput(), cond, n);
            if (_input_mixin_post_film)
                _input_mixin_post_film->ProcessInPlace(_input_mixin.GetOutput(), cond, n);
            _mix.leftCols(n).noalias() = _conv.GetOutput().leftCols(n) + mixin.leftCols(n);
        }
    }
    Eigen::MatrixXf& m = mix();
    if (_activation_pre_film) _activation_pre_film->ProcessInPlace(m, cond, n);

    const auto mode = static_cast<GatingMode>(_gating_mode);
    // A view into the mix, not a copy, so the activation's results and the later modulation show
    // up in it directly.
    auto activated = m.topLeftCorner(_bottleneck, n);  // all of the mix in mode "none"
    if (mode == GatingMode::NONE) {
        // Skipped when the convolution has already applied the tanh, which would otherwise act
        // twice.
        if (!_tanh_in_conv) _activation->apply(m.leftCols(n));
    } else if (mode == GatingMode::GATED)
        _gating_activation->apply(m, n);
    else
        _blended_activation->apply(m, n);
    // Runs after gating, on the bottleneck rows alone.
    if (_activation_post_film) _activation_post_film->ProcessInPlace(activated, cond, n);

    Eigen::Map<Eigen::MatrixXf> output_next_layer(next, _channels, n);
    if (_residual_in_layer1x1) {
        // The output 1x1 starts from the layer's input: its output is the residual.
        _layer1x1->process_into(next, _channels, activated, n, input.data(), _channels);
    } else if (_layer1x1) {
        // Reached only when the 1x1 is active but does not take the residual, which means its FiLM
        // unit exists; hence no null test below.
        _layer1x1->process_(activated, n);
        // The unit's weights are read in every gating mode, so it modulates the
        // output 1x1 in every mode alike.
        _layer1x1_post_film->ProcessInPlace(_layer1x1->GetOutput(), cond, n);
        output_next_layer.noalias() = input + _layer1x1->GetOutput().leftCols(n);
    } else {
        // Without an output 1x1 the input passes on unchanged, and the layer contributes to the
        // head alone.
        output_next_layer = input;
    }

    // Adds to what earlier layers left in the buffer; nothing here clears it, so the caller sets
    // its starting value.
    Eigen::Map<Eigen::MatrixXf> head(head_sum, _head_width, n);
    if (_head1x1) {
        _head1x1->process_(activated, n);
        if (_head1x1_post_film) _head1x1_post_film->ProcessInPlace(_head1x1->GetOutput(), cond, n);
        head += _head1x1->GetOutput().leftCols(n);
    } else if (!_head_sum_in_conv) {
        // Left out when the convolution has already added these rows, or they would count twice.
        // The row counts agree because the head width equals the bottleneck without a head 1x1.
        head += activated;
    }
}

}  // namespace nam::wavenet::detail
