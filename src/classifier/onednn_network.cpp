#include "classifier/onednn_network.h"

#include <cstring>
#include <functional>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "classifier/first_stage.h"
#include "classifier/second_stage.h"

namespace {

using dnnl::memory;
using dims = memory::dims;
using tag = memory::format_tag;
constexpr memory::data_type f32 = memory::data_type::f32;

struct step {
  dnnl::primitive primitive;
  std::unordered_map<int, memory> args;
};

// A convolution layer's filters and side, read from the network's type, so
// that the hand-written stages and the chain below follow the dlib stack
// instead of repeating it. `N` counts from the loss down, as dlib::layer does.
template <typename>
struct convolution_shape;
template <long filters_, long rows, long columns, int stride_y, int stride_x, int pad_y, int pad_x>
struct convolution_shape<dlib::con_<filters_, rows, columns, stride_y, stride_x, pad_y, pad_x>> {
  static_assert(rows == columns, "square filters");
  static constexpr int filters = static_cast<int>(filters_), side = static_cast<int>(rows);
};
template <std::size_t N>
using layer_shape = convolution_shape<
    std::decay_t<decltype(dlib::layer<N>(std::declval<occupancy_net&>()).layer_details())>>;

static_assert(layer_shape<14>::filters == first_stage_filters &&
                  layer_shape<14>::side == first_stage_side,
              "first_stage.h follows the network's first convolution");
static_assert(layer_shape<11>::filters == second_stage_filters &&
                  layer_shape<11>::side == second_stage_side,
              "second_stage.h follows the network's second convolution");

std::size_t count_of(const dims& d, std::size_t from = 0) {
  std::size_t n = 1;
  for (std::size_t i = from; i < d.size(); ++i) n *= static_cast<std::size_t>(d[i]);
  return n;
}

}  // namespace

// The primitives for one batch size, from the input to the two outputs.
struct chain {
  memory input;
  memory output;
  std::vector<step> steps;
  // What the last layer built gives the next.
  memory::desc now;
  memory now_memory;
};

struct onednn_network::impl {
  dnnl::engine engine{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream{engine};
  // Batch sizes, each twice the last: a call's inputs are run as the
  // largest that fit, then the next, and so on.
  std::map<int, chain, std::greater<int>> chains;
  // Each layer's weights in each layout a primitive chose, made once.
  std::map<int, std::vector<std::pair<memory::desc, memory>>> weights;
  std::map<int, memory> biases;
  // The first convolution's filters and biases, as dlib holds them; the
  // second's arranged for second_stage.
  std::vector<float> first;
  std::vector<filter_lanes> second;
  vector_width width;

  // Weights in the layout the primitive chose, from the plain layout given.
  memory weights_for(int layer, const memory::desc& given, const float* data,
                     const memory::desc& wanted) {
    for (const auto& [desc, made] : weights[layer]) {
      if (desc == wanted) return made;
    }
    memory plain(given, engine);
    std::memcpy(plain.get_data_handle(), data, given.get_size());
    memory chosen = plain;
    if (wanted != given) {
      chosen = memory(wanted, engine);
      dnnl::reorder(plain, chosen).execute(stream, plain, chosen);
      stream.wait();
    }
    weights[layer].emplace_back(wanted, chosen);
    return chosen;
  }

  memory bias(int layer, const float* data, int outputs) {
    const auto made = biases.find(layer);
    if (made != biases.end()) return made->second;
    memory b({{outputs}, f32, tag::x}, engine);
    std::memcpy(b.get_data_handle(), data, sizeof(float) * static_cast<std::size_t>(outputs));
    return biases.emplace(layer, b).first->second;
  }

  static dnnl::primitive_attr relu_after() {
    dnnl::post_ops ops;
    ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f);
    dnnl::primitive_attr attr;
    attr.set_post_ops(ops);
    return attr;
  }

  // dlib's con<N,K,K,1,1> then relu: padded by K/2, weights (N, C, K, K)
  // then N biases. Channels last, as second_stage writes its output.
  void convolution(chain& c, int layer, int outputs, int side, const float* params) {
    const dims d = c.now.dims();
    const memory::dim channels = d[1], pad = side / 2;
    const dims weight_dims{outputs, channels, side, side};
    const dnnl::convolution_forward::desc desc(
        dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
        memory::desc(d, f32, tag::nhwc), memory::desc(weight_dims, f32, tag::any),
        memory::desc({outputs}, f32, tag::x),
        memory::desc({d[0], outputs, d[2], d[3]}, f32, tag::nhwc), {1, 1}, {pad, pad}, {pad, pad});
    const dnnl::convolution_forward::primitive_desc pd(desc, relu_after(), engine);
    into(c, pd.src_desc());
    memory out(pd.dst_desc(), engine);
    c.steps.push_back({dnnl::convolution_forward(pd),
                       {{DNNL_ARG_SRC, c.now_memory},
                        {DNNL_ARG_WEIGHTS, weights_for(layer, {weight_dims, f32, tag::oihw}, params,
                                                       pd.weights_desc())},
                        {DNNL_ARG_BIAS, bias(layer, params + count_of(weight_dims), outputs)},
                        {DNNL_ARG_DST, out}}});
    c.now = pd.dst_desc();
    c.now_memory = out;
  }

  // Reorders what the last layer gave into `wanted`, when it differs.
  void into(chain& c, const memory::desc& wanted) {
    if (wanted == c.now) return;
    memory moved(wanted, engine);
    c.steps.push_back({dnnl::reorder(c.now_memory, moved),
                       {{DNNL_ARG_FROM, c.now_memory}, {DNNL_ARG_TO, moved}}});
    c.now = wanted;
    c.now_memory = moved;
  }

  // dlib's max_pool<2,2,2,2>: no padding.
  void pool(chain& c) {
    dims d = c.now.dims();
    d[2] /= 2;
    d[3] /= 2;
    const dnnl::pooling_forward::desc desc(
        dnnl::prop_kind::forward_inference, dnnl::algorithm::pooling_max, c.now,
        memory::desc(d, f32, tag::any), {2, 2}, {2, 2}, {0, 0}, {0, 0});
    const dnnl::pooling_forward::primitive_desc pd(desc, engine);
    memory out(pd.dst_desc(), engine);
    c.steps.push_back(
        {dnnl::pooling_forward(pd), {{DNNL_ARG_SRC, c.now_memory}, {DNNL_ARG_DST, out}}});
    c.now = pd.dst_desc();
    c.now_memory = out;
  }

  // dlib's fc<N>: output = input x W + b with W stored inputs by outputs,
  // the input flattened in (channel, row, column) order; oneDNN takes the
  // weights outputs first, so they are turned.
  void fully_connected(chain& c, int layer, int outputs, const float* params, bool relu) {
    const dims d = c.now.dims();
    const std::size_t inputs = count_of(d, 1);
    std::vector<float> turned(inputs * static_cast<std::size_t>(outputs));
    for (std::size_t i = 0; i < inputs; ++i) {
      for (int o = 0; o < outputs; ++o) turned[o * inputs + i] = params[i * outputs + o];
    }
    dims weight_dims = d;
    weight_dims[0] = outputs;
    const tag plain = d.size() == 4 ? tag::oihw : tag::oi;
    const memory::desc dst({d[0], outputs}, f32, tag::nc);
    const dnnl::inner_product_forward::desc desc(dnnl::prop_kind::forward_inference, c.now,
                                                 memory::desc(weight_dims, f32, tag::any),
                                                 memory::desc({outputs}, f32, tag::x), dst);
    const dnnl::inner_product_forward::primitive_desc pd =
        relu ? dnnl::inner_product_forward::primitive_desc(desc, relu_after(), engine)
             : dnnl::inner_product_forward::primitive_desc(desc, engine);
    memory out(pd.dst_desc(), engine);
    c.steps.push_back({dnnl::inner_product_forward(pd),
                       {{DNNL_ARG_SRC, c.now_memory},
                        {DNNL_ARG_WEIGHTS, weights_for(layer, {weight_dims, f32, plain},
                                                       turned.data(), pd.weights_desc())},
                        {DNNL_ARG_BIAS, bias(layer, params + inputs * outputs, outputs)},
                        {DNNL_ARG_DST, out}}});
    c.now = pd.dst_desc();
    c.now_memory = out;
  }

  void run(chain& c) {
    for (step& s : c.steps) s.primitive.execute(stream, s.args);
    stream.wait();
  }
};

namespace {

// A layer's parameters, refused unless they are the size the network's
// type gives (a layer without its bias, say).
template <typename layer>
const float* parameters(layer& l, std::size_t expected, const char* name) {
  const dlib::tensor& p = l.layer_details().get_layer_params();
  if (p.size() != expected) {
    throw std::runtime_error(std::string("the network's ") + name + " layer holds " +
                             std::to_string(p.size()) + " parameters, not " +
                             std::to_string(expected));
  }
  return p.host();
}

// The label dlib's loss layer gives: the larger output, free on a tie.
unsigned long label_of(const std::array<float, 2>& outputs) {
  return outputs[1] > outputs[0] ? label_occupied : label_free;
}

}  // namespace

onednn_network::onednn_network(occupancy_net& net, vector_width width)
    : impl_(std::make_unique<impl>()) {
  if (!runs_on(width))
    throw std::invalid_argument("this processor lacks the vector width asked for");
  impl& m = *impl_;
  m.width = width;
  // A convolution's parameters: its filters' weights, then a bias each.
  const auto convolution_size = [](int filters, int channels, int side) {
    return static_cast<std::size_t>(filters * (channels * side * side + 1));
  };
  // Layers counted from the loss down, as dlib::layer numbers them.
  const std::size_t first_size = convolution_size(first_stage_filters, 1, first_stage_side);
  const float* first = parameters(dlib::layer<14>(net), first_size, "first convolution");
  m.first.assign(first, first + first_size);
  m.second = second_stage_weights(
      parameters(dlib::layer<11>(net),
                 convolution_size(second_stage_filters, first_stage_filters, second_stage_side),
                 "second convolution"));
  constexpr int third_filters = layer_shape<8>::filters, third_side = layer_shape<8>::side;
  const float* third = parameters(dlib::layer<8>(net),
                                  convolution_size(third_filters, second_stage_filters, third_side),
                                  "third convolution");
  // The fully connected layers' widths, read from the network's type; each
  // takes one more input for its bias.
  constexpr int pooled_side = second_stage_output_side / 2;
  constexpr int third_outputs = third_filters * pooled_side * pooled_side;
  const auto width_of = [](auto& layer) {
    return static_cast<int>(layer.layer_details().get_num_outputs());
  };
  const int first_width = width_of(dlib::layer<5>(net)),
            second_width = width_of(dlib::layer<3>(net)), labels = width_of(dlib::layer<1>(net));
  const auto connected_size = [](int inputs, int outputs) {
    return static_cast<std::size_t>((inputs + 1) * outputs);
  };
  const float* connected = parameters(
      dlib::layer<5>(net), connected_size(third_outputs, first_width), "first connected");
  const float* connected2 = parameters(
      dlib::layer<3>(net), connected_size(first_width, second_width), "second connected");
  const float* last = parameters(dlib::layer<1>(net), connected_size(second_width, labels), "last");
  // A lot's spaces in batches of up to 8: in the monitor, a frame of 56
  // spaces took 2.37 ms against 2.67 ms one by one; larger batches gain in
  // a tight loop but lose on a frame, their buffers no longer in cache.
  for (int batch = 1; batch <= largest_batch; batch *= 2) {
    chain& c = m.chains[batch];
    // The first two stages are first_stage's and second_stage's; oneDNN
    // takes over from their output.
    c.input =
        memory({{batch, second_stage_filters, second_stage_output_side, second_stage_output_side},
                f32,
                tag::nhwc},
               m.engine);
    c.now = c.input.get_desc();
    c.now_memory = c.input;
    m.convolution(c, 8, third_filters, third_side, third);
    m.pool(c);
    m.fully_connected(c, 5, first_width, connected, true);
    m.fully_connected(c, 3, second_width, connected2, true);
    m.fully_connected(c, 1, labels, last, false);
    c.output = c.now_memory;
    // The first run generates the kernels' code: done here, not on a frame.
    m.run(c);
  }
}

onednn_network::~onednn_network() = default;

std::vector<std::array<float, 2>> onednn_network::outputs(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  for (const auto& input : inputs) {
    if (input.nr() != net_input_side || input.nc() != net_input_side) {
      throw std::invalid_argument("a network input must be 40 x 40, not " +
                                  std::to_string(input.nc()) + " x " + std::to_string(input.nr()));
    }
  }
  std::vector<std::array<float, 2>> result;
  result.reserve(inputs.size());
  // The first stage writes inside the borders, which stay zero: cleared
  // once for every batch of the call.
  alignas(
      64) float first[first_stage_filters * first_stage_plane_side * first_stage_plane_side] = {};
  std::size_t done = 0;
  while (done < inputs.size()) {
    const std::size_t left = inputs.size() - done;
    auto& [batch, c] = *impl_->chains.lower_bound(
        static_cast<int>(std::min<std::size_t>(left, static_cast<std::size_t>(largest_batch))));
    float* in = static_cast<float*>(c.input.get_data_handle());
    const std::size_t per_input =
        second_stage_filters * second_stage_output_side * second_stage_output_side;
    for (int k = 0; k < batch; ++k) {
      first_stage(inputs[done + static_cast<std::size_t>(k)], impl_->first.data(), first,
                  impl_->width);
      second_stage(first, impl_->second, in + per_input * static_cast<std::size_t>(k),
                   impl_->width);
    }
    impl_->run(c);
    const float* out = static_cast<const float*>(c.output.get_data_handle());
    for (int k = 0; k < batch; ++k) result.push_back({out[2 * k], out[2 * k + 1]});
    done += static_cast<std::size_t>(batch);
  }
  return result;
}

std::array<float, 2> onednn_network::outputs(const dlib::matrix<unsigned char>& input) {
  return outputs(std::vector<dlib::matrix<unsigned char>>{input}).front();
}

std::vector<unsigned long> onednn_network::labels(
    const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<unsigned long> result;
  result.reserve(inputs.size());
  for (const std::array<float, 2>& o : outputs(inputs)) {
    result.push_back(label_of(o));
  }
  return result;
}

std::vector<float> onednn_network::margins(const std::vector<dlib::matrix<unsigned char>>& inputs) {
  std::vector<float> result;
  result.reserve(inputs.size());
  for (const std::array<float, 2>& o : outputs(inputs)) {
    result.push_back(o[label_occupied] - o[label_free]);
  }
  return result;
}

unsigned long onednn_network::label(const dlib::matrix<unsigned char>& input) {
  return label_of(outputs(input));
}
