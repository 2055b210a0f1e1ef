/*
 * Builds a WaveNet from its parameters and a flat weight list, then runs it on audio block by
 * block. Construction checks the shapes and the total size before this model sizes anything,
 * builds the layer arrays and the optional post-stack head, and deals out the weights in a fixed
 * order. SetMaxBufferSize must run before process, which works in the buffers sized there. Each
 * block becomes a condition signal and passes through the arrays in turn, each array handing both
 * its layer outputs and its head outputs to the next. The last head output is scaled, optionally
 * sent through the post-stack head, and written out.
 */
#include "nam/wavenet/wavenet.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace nam::wavenet {

namespace detail {

// The head sum is as wide as head1x1's output when that is active, otherwise as wide as the
// bottleneck: bottleneck 16 with an active head1x1 of 8 channels gives a head convolution with 8
// input rows. Nothing is validated here, so callers run validate first, as the WaveNet constructor
// does through validate_shape.
LayerArray::LayerArray(const LayerArrayParams& p)
    : _rechannel(p.input_size, p.channels, false, 1),
      _head_input_size(p.head1x1.active ? p.head1x1.out_channels : p.bottleneck),
      _channels(p.channels) {
    _head_rechannel.set_size_(_head_input_size, p.head_size, p.head_kernel_size, p.head_bias, 1, 1);
    _layers.reserve(p.kernel_sizes.size());
    for (size_t i = 0; i < p.kernel_sizes.size(); ++i) _layers.emplace_back(p, static_cast<int>(i));
}

void LayerArray::validate(const LayerArrayParams& p) {
    check_grouped_shape(p.input_size, p.channels, 1);
    for (size_t i = 0; i < p.kernel_sizes.size(); ++i) Layer::validate(p, static_cast<int>(i));
}

// Moves the shared iterator through the rechannel, the layers and the head convolution, the order
// in which the weight list stores them. Swapping two calls would consume the same number of
// values, so no error would appear and the weights would simply land in the wrong places. Bounds
// are not checked here; WaveNet::set_weights_ compares the counts first.
void LayerArray::set_weights_(std::vector<float>::iterator& weights) {
    _rechannel.set_weights_(weights);
    for (auto& layer : _layers) layer.set_weights_(weights);
    _head_rechannel.set_weights_(weights);
}

long LayerArray::num_weights() const {
    long n = _rechannel.num_weights() + _head_rechannel.num_weights();
    for (const auto& layer : _layers) n += layer.num_weights();
    return n;
}

void LayerArray::SetMaxBufferSize(int n) {
    _rechannel.SetMaxBufferSize(n);
    _head_rechannel.SetMaxBufferSize(n);
    for (auto& layer : _layers) layer.SetMaxBufferSize(n);
    // Eigen stores this column by column, so the last layer can write frame after frame through
    // data(), _channels floats apart.
    _layer_outputs.resize(_channels, n);
}

void LayerArray::use_general_path_only() {
    _rechannel.use_general_path_only();
    _head_rechannel.use_general_path_only();
    for (auto& layer : _layers) layer.use_general_path_only();
}

void LayerArray::ProcessInner(const Eigen::MatrixXf& input, const Eigen::MatrixXf& condition,
                              const float* head_start, int n) noexcept {
    // Each stage writes its output where the next one reads it: the first
    // layer's input and every layer's output land in the next layer's
    // history, and the head's sum is taken in the head convolution's.
    Eigen::Map<Eigen::MatrixXf> head_sum(_head_rechannel.InputSlot(n), _head_input_size, n);
    // head_start is read as one packed block with _head_input_size floats per frame. The previous
    // array's head_size must therefore equal this width, which validate_shape enforces; any other
    // width would shift the frames against each other.
    if (head_start)
        head_sum = Eigen::Map<const Eigen::MatrixXf>(head_start, _head_input_size, n);
    else
        head_sum.setZero();
    const size_t count = _layers.size();
    // Gives the place where layer i reads its input; the index one past the last layer stands for
    // the end of the chain. With three layers, layer 2 writes to input_of(3), which is
    // _layer_outputs. With no layers, input_of(0) is already that matrix, so the rechannelled
    // input becomes the array's output.
    const auto input_of = [&](size_t i) {
        return i < count ? _layers[i].InputSlot(n) : _layer_outputs.data();
    };
    _rechannel.process_into(input_of(0), _channels, input, n);
    for (size_t i = 0; i < count; ++i) {
        _layers[i].Process(condition, n, input_of(i + 1), head_sum.data());
    }
    // Has to come last: only now has each layer added its share to the slot that head_sum maps.
    _head_rechannel.ProcessInSlot(n);
}

void Head::validate(const HeadParams& p) {
    if (p.kernel_sizes.empty()) throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
    for (int k : p.kernel_sizes) {
        if (k < 1) throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        // process calls apply through this pointer without a null check, so an activation that
        // cannot be found is refused here.
        if (!activations::Activation::get_activation(p.activation))
            throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
    }
}

Head::Head(const HeadParams& p) : _in_channels(p.in_channels), _out_channels(p.out_channels) {
    // Repeated so that a Head built on its own is also checked before its convolutions are sized.
    validate(p);
    const size_t n = p.kernel_sizes.size();
    _convs.resize(n);
    // Only the outer ends use in_channels and out_channels. With in 8, channels 16, out 1 and
    // three kernels, the stages map 8 to 16, 16 to 16 and 16 to 1; a single kernel maps 8 straight
    // to 1 and channels goes unused.
    for (size_t j = 0; j < n; ++j) {
        _activations.push_back(activations::Activation::get_activation(p.activation));
        const int in = j == 0 ? p.in_channels : p.channels;
        const int out = j + 1 == n ? p.out_channels : p.channels;
        _convs[j].set_size_(in, out, p.kernel_sizes[j], true, 1, 1);
    }
}

void Head::set_weights_(std::vector<float>::iterator& weights) {
    for (auto& conv : _convs) conv.set_weights_(weights);
}

long Head::num_weights() const {
    long n = 0;
    for (const auto& conv : _convs) n += conv.num_weights();
    return n;
}

void Head::SetMaxBufferSize(int n) {
    for (auto& conv : _convs) conv.SetMaxBufferSize(n);
}

// Each stage applies its activation in place and then convolves the result, so x is overwritten
// and the caller must pass a scratch matrix. The last convolution's output gets no activation and
// stays inside that convolution, where GetOutput finds it.
void Head::process(Eigen::MatrixXf& x, int n) noexcept {
    Eigen::MatrixXf* stage = &x;
    for (size_t j = 0; j < _convs.size(); ++j) {
        _activations[j]->apply(stage->leftCols(n));
        _convs[j].Process(*stage, n);
        stage = &_convs[j].GetOutput();
    }
}

}  // namespace detail

namespace {

// Limits on what a model file may ask us to allocate. A capture that shares
// these widths and look-backs could not run in real time anyway; refusing it
// before anything is sized keeps a corrupt or hostile file from taking
// gigabytes of memory.
constexpr double max_model_floats = 64.0 * 1024 * 1024;  // weights and histories together: 256 MiB
// Kernel size 3 at dilation 512 looks back 2 * 512 = 1024 frames. The limit of 1048576 frames is
// about 22 seconds at 48 kHz.
constexpr long long max_lookback = 1 << 20;              // frames one layer may look back

// Runs while the DSP base is being constructed, before the constructor body has checked anything,
// so it has to cope with an empty array list and a missing head. The 1 returned for an empty list
// only lets the base be built; the constructor throws right after.
int output_channels(const std::vector<LayerArrayParams>& arrays, bool with_head,
                    const std::optional<HeadParams>& head) {
    if (with_head && head) return head->out_channels;
    return arrays.empty() ? 1 : arrays.back().head_size;
}

std::string decimal(long long v) {
    return std::to_string(v);
}

// Every shape the model would build, in the order the messages of the format
// name them, without allocating anything.
void validate_shape(int in_channels, const std::vector<LayerArrayParams>& arrays, bool with_head,
                    const std::optional<HeadParams>& head, const DSP* condition) {
    if (condition && condition->NumInputChannels() != in_channels)
        throw std::runtime_error("input channels of WaveNet (" + decimal(in_channels) +
                                 ") don't match input channels of condition DSP (" +
                                 decimal(condition->NumInputChannels()) + "!\n");
    // arrays.back() needs at least one array; the constructor refuses an empty list before calling
    // this function.
    if (with_head) {
        if (!head) throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
        if (head->in_channels != arrays.back().head_size)
            throw std::runtime_error("WaveNet head in_channels (" + decimal(head->in_channels) +
                                     ") must match last layer array head_size (" +
                                     decimal(arrays.back().head_size) + ")");
        detail::Head::validate(*head);
    } else if (head) {
        throw std::runtime_error("WaveNet: head configuration provided but with_head is false");
    }
    for (size_t i = 0; i < arrays.size(); ++i) {
        const auto& a = arrays[i];
        if (condition && a.condition_size != condition->NumOutputChannels())
            throw std::runtime_error("condition_size of layer " + decimal(i) + " (" +
                                     decimal(a.condition_size) +
                                     ") doesn't match output channels of condition DSP (" +
                                     decimal(condition->NumOutputChannels()) + "!\n");
        detail::LayerArray::validate(a);
        if (i >= 1 && a.channels != arrays[i - 1].head_size)
            throw std::runtime_error("channels of layer " + decimal(i) + " (" + decimal(a.channels) +
                                     ") doesn't match head_size of preceding layer (" +
                                     decimal(arrays[i - 1].head_size) + "!\n");
    }
    // The data flow between arrays relies on these too; a file that breaks
    // them would read past its buffers, so it is refused here.
    const int condition_rows = condition ? condition->NumOutputChannels() : in_channels;
    // An array reads the previous one's layer outputs, which have that array's channels as rows,
    // and starts its head sum from the previous head outputs. If array 0 has channels 16 and
    // head_size 8, array 1 needs input_size 16, channels 8 and a head input width of 8.
    for (size_t i = 0; i < arrays.size(); ++i) {
        const auto& a = arrays[i];
        const std::string where = "WaveNet: layer array " + decimal(i) + ": ";
        const int expected_input = i == 0 ? in_channels : arrays[i - 1].channels;
        if (a.input_size != expected_input)
            throw std::runtime_error(where + "input_size (" + decimal(a.input_size) + ") must be " +
                                     decimal(expected_input));
        // With a condition model the first loop has already compared these, so this check decides
        // only when the model's own input serves as the condition.
        if (a.condition_size != condition_rows)
            throw std::runtime_error(where + "condition_size (" + decimal(a.condition_size) + ") must be " +
                                     decimal(condition_rows));
        const int head_input = a.head1x1.active ? a.head1x1.out_channels : a.bottleneck;
        if (i >= 1 && head_input != arrays[i - 1].head_size)
            throw std::runtime_error(where + "head input width (" + decimal(head_input) +
                                     ") must equal the preceding head_size (" +
                                     decimal(arrays[i - 1].head_size) + ")");
        if (a.head_size < 1 || a.channels < 1 || a.bottleneck < 1)
            throw std::runtime_error(where + "channels, bottleneck and head_size must be at least 1");
    }
}

// Floats the model would hold for its weights and its convolution histories
// (at the largest block), computed in double so no size can overflow.
double shape_floats(const std::vector<LayerArrayParams>& arrays, const std::optional<HeadParams>& head) {
    // The sum is an estimate, not an exact count: head_bias is left out, for instance, and the h *
    // b term is added even when head1x1 is off. gating_modes and dilations are read at the indices
    // of kernel_sizes, so they must be at least as long.
    double floats = 0.0;
    for (size_t i = 0; i < arrays.size(); ++i) {
        const auto& a = arrays[i];
        const double c = a.channels, b = a.bottleneck, k = a.condition_size;
        const double h = a.head1x1.active ? a.head1x1.out_channels : b;
        floats +=
            c * a.input_size + h * a.head_size * a.head_kernel_size + h * 2.0 * (a.head_kernel_size - 1.0);
        for (size_t j = 0; j < a.kernel_sizes.size(); ++j) {
            const double w = (a.gating_modes[j] == GatingMode::NONE ? 1.0 : 2.0) * b;
            // Widened before multiplying, so a large kernel times a large dilation reaches the
            // limit check without wrapping around in 32 bits.
            const long long lookback =
                static_cast<long long>(std::max(a.kernel_sizes[j] - 1, 0)) * a.dilations[j];
            if (lookback > max_lookback)
                throw std::runtime_error("WaveNet: layer array " + decimal(i) + " layer " + decimal(j) +
                                         " looks back " + decimal(lookback) +
                                         " samples, more than the limit of " + decimal(max_lookback));
            // Worked through for c = b = h = 16, k = 1, kernel size 3, dilation 512 and no gating:
            // 768 + 16 + 256 + 256 floats of weights, plus 16 * 2 * 1024 = 32768 of history, 34064
            // in all. The look-back dominates, which is why histories count towards the limit.
            floats += w * c * a.kernel_sizes[j] + w * k + c * b + h * b + c * 2.0 * lookback;
            const std::pair<const FiLMParams*, double> films[] = {
                {&a.conv_pre_film, c},         {&a.conv_post_film, w},      {&a.input_mixin_pre_film, k},
                {&a.input_mixin_post_film, w}, {&a.activation_pre_film, w}, {&a.activation_post_film, b},
                {&a.layer1x1_post_film, c},    {&a.head1x1_post_film, h}};
            // An active FiLM adds 2 * (k + 1) floats for each row it modulates: 16 rows and a
            // one-row condition make 64.
            for (const auto& [film, width] : films)
                if (film->active) floats += 2.0 * width * (k + 1.0);
        }
    }
    if (head) {
        // Takes the wider candidate on both sides of each stage, so no stage is counted too
        // narrow. With in 8, channels 16, out 1 and kernel size 3, a stage counts as 16 * (16 * 3
        // + 2 * 2) = 832 floats.
        for (size_t j = 0; j < head->kernel_sizes.size(); ++j)
            floats +=
                static_cast<double>(std::max(head->channels, head->in_channels)) *
                (static_cast<double>(std::max(head->channels, head->out_channels)) * head->kernel_sizes[j] +
                 2.0 * (head->kernel_sizes[j] - 1.0));
    }
    return floats;
}

void check_size(double floats) {
    if (floats > max_model_floats)
        throw std::runtime_error(
            "WaveNet: the model's shape needs about " + decimal(static_cast<long long>(floats)) +
            " floats, more than the limit of " + decimal(static_cast<long long>(max_model_floats)));
}

}  // namespace

void check_model_size(const std::vector<LayerArrayParams>& arrays, const std::optional<HeadParams>& head) {
    check_size(shape_floats(arrays, head));
}

WaveNet::WaveNet(int in_channels_, const std::vector<LayerArrayParams>& params, float head_scale,
                 bool with_head, std::optional<HeadParams> head_params, std::vector<float> weights,
                 std::unique_ptr<DSP> condition_dsp, double expected_sample_rate_)
    : DSP(in_channels_, output_channels(params, with_head, head_params), expected_sample_rate_),
      _condition_dsp(std::move(condition_dsp)),
      _head_scale(head_scale) {
    if (params.empty()) throw std::runtime_error("WaveNet requires at least one layer array");
    validate_shape(in_channels_, params, with_head, head_params, _condition_dsp.get());
    // A condition WaveNet is sized along with this one, and may have one of its own:
    // the chain counts as a whole, or a small file could stack one full-sized
    // model on another.
    _model_floats = shape_floats(params, with_head ? head_params : std::nullopt);
    // The inner total already includes any condition model of its own, so one addition covers the
    // whole chain. Two models of 40 Mi floats each would pass alone but reach 80 Mi together and
    // are refused. A condition model of another type adds nothing.
    if (const auto* inner = dynamic_cast<const WaveNet*>(_condition_dsp.get()))
        _model_floats += inner->_model_floats;
    check_size(_model_floats);

    // Dereferencing head_params is valid here because validate_shape has thrown if with_head came
    // without a head configuration.
    if (with_head) _post_stack_head = std::make_unique<detail::Head>(*head_params);
    _layer_arrays.reserve(params.size());
    for (const auto& p : params) _layer_arrays.emplace_back(p);
    set_weights_(weights);

    // Adds up how far back the whole chain can see. One array with kernel size 3, dilations 1, 2,
    // 4 and 8 and a head kernel of 1 gives 1 + 2 * 15 + 0 = 31 samples. A condition model's own
    // prewarm takes the place of the initial 1, since its output feeds the arrays.
    long long prewarm = _condition_dsp ? _condition_dsp->GetPrewarmSamples() : 1;
    for (const auto& p : params) {
        for (size_t j = 0; j < p.kernel_sizes.size(); ++j)
            prewarm += static_cast<long long>(p.dilations[j]) * (p.kernel_sizes[j] - 1);
        prewarm += p.head_kernel_size - 1;
    }
    if (head_params && with_head)
        for (int k : head_params->kernel_sizes) prewarm += k - 1;
    // The sum is kept in 64 bits because many long layers together may exceed an int; the clamp
    // makes the narrowing well defined.
    _prewarm_samples = static_cast<int>(std::clamp<long long>(prewarm, INT_MIN, INT_MAX));
}

void WaveNet::set_weights_(std::vector<float>& weights) {
    // Count first, so the iterator never moves past the end of the list.
    long long expected = 1;  // the head scale
    for (const auto& array : _layer_arrays) expected += array.num_weights();
    if (_post_stack_head) expected += _post_stack_head->num_weights();
    const long long provided = static_cast<long long>(weights.size());
    if (provided < expected)
        throw std::runtime_error("Weight mismatch: provided " + decimal(provided) +
                                 " weights, but the model expects more.");
    if (provided > expected)
        throw std::runtime_error("Weight mismatch: assigned " + decimal(expected) + " weights, but " +
                                 decimal(provided) + " were provided.");
    auto it = weights.begin();
    for (auto& array : _layer_arrays) array.set_weights_(it);
    if (_post_stack_head) _post_stack_head->set_weights_(it);
    // The final value of the list is the head scale, so it replaces the head_scale passed to the
    // constructor.
    _head_scale = *(it++);
}

void WaveNet::SetMaxBufferSize(int n) {
    // A negative size would turn into a huge length when the channel vectors below are built from
    // it.
    n = std::max(n, 0);
    DSP::SetMaxBufferSize(n);
    _offset_input_ptrs.assign(in_channels, nullptr);
    _offset_output_ptrs.assign(out_channels, nullptr);
    const int rows = _condition_input_channels();
    _condition_input.setZero(rows, n);
    if (_condition_dsp) {
        _condition_dsp->SetMaxBufferSize(n);
        const int out_rows = _condition_dsp->NumOutputChannels();
        _condition_output.setZero(out_rows, n);
        _condition_dsp_inputs.assign(rows, std::vector<float>(n, 0.0f));
        _condition_dsp_outputs.assign(out_rows, std::vector<float>(n, 0.0f));
        // assign may give the channel vectors new storage, so the pointers are collected again
        // after it; old ones could dangle.
        _condition_dsp_input_ptrs.clear();
        _condition_dsp_output_ptrs.clear();
        for (auto& v : _condition_dsp_inputs) _condition_dsp_input_ptrs.push_back(v.data());
        for (auto& v : _condition_dsp_outputs) _condition_dsp_output_ptrs.push_back(v.data());
    } else {
        _condition_output.setZero(rows, n);
    }
    for (auto& array : _layer_arrays) array.SetMaxBufferSize(n);
    if (_post_stack_head) {
        _post_stack_head->SetMaxBufferSize(n);
        // A separate copy is needed because Head::process overwrites its input, and the scaled
        // signal must not be written back into the last array's output.
        _head_input.setZero(_layer_arrays.back().GetHeadOutputs().rows(), n);
    }
}

void WaveNet::SetPrewarmOnReset(bool prewarm) {
    DSP::SetPrewarmOnReset(prewarm);
    if (_condition_dsp) _condition_dsp->SetPrewarmOnReset(prewarm);
}

void WaveNet::use_general_path_only() {
    for (auto& array : _layer_arrays) array.use_general_path_only();
}

// Needs one input pointer per row of _condition_input, each with n readable samples. The filled
// matrix serves twice: as the source of the condition and as the first array's audio input.
void WaveNet::_set_condition_array(float** input, int n) noexcept {
    for (int c = 0; c < _condition_input.rows(); ++c)
        _condition_input.row(c).head(n) = Eigen::Map<const Eigen::RowVectorXf>(input[c], n);
}

void WaveNet::_process_condition(int n) noexcept {
    if (!_condition_dsp) {
        _condition_output.leftCols(n) = _condition_input.leftCols(n);
        return;
    }
    // The matrix keeps the channels of one frame side by side, while DSP::process wants a
    // contiguous buffer per channel. The samples are therefore spread into the channel vectors,
    // processed, and gathered back into rows.
    for (int c = 0; c < _condition_input.rows(); ++c)
        Eigen::Map<Eigen::RowVectorXf>(_condition_dsp_inputs[c].data(), n) = _condition_input.row(c).head(n);
    _condition_dsp->process(_condition_dsp_input_ptrs.data(), _condition_dsp_output_ptrs.data(), n);
    for (int c = 0; c < _condition_output.rows(); ++c)
        _condition_output.row(c).head(n) =
            Eigen::Map<const Eigen::RowVectorXf>(_condition_dsp_outputs[c].data(), n);
}

void WaveNet::process(float** input, float** output, int num_frames) noexcept {
    process_in_pieces(output, num_frames,
                      [&](int offset, int n) { process_block(input, output, offset, n); });
}

void WaveNet::process_block(float** input, float** output, int offset, int n) noexcept {
    float** in = input;
    float** out = output;
    // Later pieces go through shifted copies of the channel pointers: at offset 512, channel c
    // starts at input[c] + 512. The pointer lists were sized in SetMaxBufferSize, so nothing is
    // allocated here.
    if (offset > 0) {
        for (int c = 0; c < in_channels; ++c) _offset_input_ptrs[c] = input[c] + offset;
        for (int c = 0; c < out_channels; ++c) _offset_output_ptrs[c] = output[c] + offset;
        in = _offset_input_ptrs.data();
        out = _offset_output_ptrs.data();
    }
    // The input is copied before any output is written. The condition must also be complete before
    // the first array runs, since all arrays read it.
    _set_condition_array(in, n);
    _process_condition(n);
    for (size_t i = 0; i < _layer_arrays.size(); ++i) {
        auto& array = _layer_arrays[i];
        if (i == 0) {
            array.ProcessInner(_condition_input, _condition_output, nullptr, n);
        } else {
            const auto& previous = _layer_arrays[i - 1];  // head rows checked equal at construction
            array.ProcessInner(previous.GetLayerOutputs(), _condition_output,
                               previous.GetHeadOutputs().data(), n);
        }
    }
    const auto& head = _layer_arrays.back().GetHeadOutputs();
    if (_post_stack_head) {
        // The scale has to come before the post-stack head: its activations are generally not
        // linear, so scaling the result instead would change the sound.
        _head_input.leftCols(n) = _head_scale * head.leftCols(n);
        _post_stack_head->process(_head_input, n);
        const auto& y = _post_stack_head->GetOutput();
        for (int c = 0; c < out_channels; ++c) Eigen::Map<Eigen::RowVectorXf>(out[c], n) = y.row(c).head(n);
    } else {
        for (int c = 0; c < out_channels; ++c)
            Eigen::Map<Eigen::RowVectorXf>(out[c], n) = _head_scale * head.row(c).head(n);
    }
}

}  // namespace nam::wavenet
