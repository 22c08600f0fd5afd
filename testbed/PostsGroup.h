#pragma once
// The class posts of the demo school: lists paged by post id (posts newest
// first, reviews oldest first), details, adding, editing and removing posts and
// reviews with their pictures, likes and favourites, who liked a post, its
// shares. Posts, reviews and marks are kept in the school's database; pictures
// are stored as files of the server's picture folder under names the server
// makes, never reused. Demo posts are made with the tables, once per data
// folder: one with three pictures and reviews (one with a picture), one with a
// video, and 45 older posts of the first class so that the lists page. The
// classes are also listed with their newest post.

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

std::unique_ptr<EndpointGroup> makePostsGroup(School& school);

}  // namespace testbed
