// Copyright 2026 Kestrova contributors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

// The Fast DDS filter factory over content filter expressions.

#include "dds_content_filter.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dds_message_type.hpp"
#include "rclcpp/detail/content_filter.hpp"

namespace rclcpp
{
namespace detail
{

namespace dds = eprosima::fastdds::dds;

namespace
{

// A filter instance: the parsed expression, evaluated on each sample's payload.
class ExpressionFilter final : public dds::IContentFilter
{
public:
  ExpressionFilter(
    const rosidl_message_type_support_t * type_support, const std::string & expression,
    const std::vector<std::string> & parameters)
  : expression_(type_support, expression, parameters)
  {
  }

  bool evaluate(
    const SerializedPayload & payload, const FilterSampleInfo &, const GUID_t &) const override
  {
    return expression_.matches_serialized(payload.data, payload.length);
  }

  const std::string & expression() const { return expression_.expression(); }

private:
  ContentFilterExpression expression_;
};

}  // namespace

eprosima::fastrtps::types::ReturnCode_t ContentFilterFactory::create_content_filter(
  const char *, const char *, const dds::TopicDataType * data_type, const char * filter_expression,
  const ParameterSeq & filter_parameters, dds::IContentFilter *& filter_instance)
{
  const auto * message_type = dynamic_cast<const MessageType *>(data_type);
  if (message_type == nullptr) {
    return ReturnCode_t::RETCODE_BAD_PARAMETER;
  }
  auto * previous = static_cast<ExpressionFilter *>(filter_instance);
  // Without an expression only the parameters change.
  std::string expression;
  if (filter_expression != nullptr) {
    expression = filter_expression;
  } else if (previous != nullptr) {
    expression = previous->expression();
  }
  std::vector<std::string> parameters;
  for (dds::LoanableCollection::size_type i = 0; i < filter_parameters.length(); ++i) {
    parameters.emplace_back(filter_parameters[i]);
  }
  try {
    auto * created = new ExpressionFilter(message_type->type_support(), expression, parameters);
    delete previous;
    filter_instance = created;
  } catch (const std::invalid_argument &) {
    // The previous filter stays; the subscription checked the expression before and says why.
    return ReturnCode_t::RETCODE_BAD_PARAMETER;
  }
  return ReturnCode_t::RETCODE_OK;
}

eprosima::fastrtps::types::ReturnCode_t ContentFilterFactory::delete_content_filter(
  const char *, dds::IContentFilter * filter_instance)
{
  delete static_cast<ExpressionFilter *>(filter_instance);
  return ReturnCode_t::RETCODE_OK;
}

}  // namespace detail
}  // namespace rclcpp
