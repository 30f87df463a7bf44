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

// Content filters in Fast DDS: a filter factory that readers on a ContentFilteredTopic use to
// drop the samples their expression rejects (see rclcpp/detail/content_filter.hpp). Every
// participant registers it, so Fast DDS may also apply a reader's filter at our writers.

#ifndef RCLCPP__DDS_CONTENT_FILTER_HPP_
#define RCLCPP__DDS_CONTENT_FILTER_HPP_

#include <fastdds/dds/topic/IContentFilter.hpp>
#include <fastdds/dds/topic/IContentFilterFactory.hpp>

namespace rclcpp
{
namespace detail
{

/// The filter class name our readers' content filtered topics carry.
constexpr const char * content_filter_class_name = "KESTROVA_SQL";

/// Makes filters for topics whose type is one of ours (MessageType).
class ContentFilterFactory : public eprosima::fastdds::dds::IContentFilterFactory
{
public:
  ReturnCode_t create_content_filter(
    const char * filter_class_name, const char * type_name,
    const eprosima::fastdds::dds::TopicDataType * data_type, const char * filter_expression,
    const ParameterSeq & filter_parameters,
    eprosima::fastdds::dds::IContentFilter *& filter_instance) override;

  ReturnCode_t delete_content_filter(
    const char * filter_class_name,
    eprosima::fastdds::dds::IContentFilter * filter_instance) override;
};

}  // namespace detail
}  // namespace rclcpp

#endif  // RCLCPP__DDS_CONTENT_FILTER_HPP_
