#pragma once
// The application server's broadcast endpoints (group "live"): the broadcast
// lists and types, one broadcast's details, favourites, likes, marks, shares
// to classes and to outside services, the likers lists, the owner's remove and
// early end. Records are made from the school's broadcasts; what the form sets,
// the reactions of each user, the marks and the counts are kept in the
// school's database.
//
//   GET  LiveApi/Client/GetLiveTypeList   IsMine            -> LiveTypes
//   GET  LiveApi/Client/GetList           MaxID|MinID, PullCount, LiveTypeID?, IsShared?
//   GET  LiveApi/Client/GetFavoriteList   MaxID|MinID, PullCount
//   GET  LiveApi/Client/GetMyList         MaxID|MinID, PullCount (the account's own)
//        -> Lives, newest (highest LiveID) first: MaxID 0 the newest page, MaxID n
//           the broadcasts above n, MinID n the next page below n
//   GET  LiveApi/Client/GetDetails        LiveID            -> Live
//   GET  LiveApi/Client/{Add,Remove}{Favorite,Praise}   LiveID
//   GET  LiveApi/Client/Share             LiveID, UserGroupIDs ("12,15")
//   GET  LiveApi/Client/GetFavoritePointList  LiveID        -> FavoritePoints
//   GET  LiveApi/Client/AddFavoritePoint  LiveID, Time (ms) -> FavoritePoint
//   GET  LiveApi/Client/RemoveFavoritePoint   LiveFavoritePointID
//   POST LiveApi/Client/GetFavoritePraiseUserList  LiveID   -> FavoriteUsers, PraiseUsers
//   POST LiveApi/Client/PublicShareSuccess  LiveID
//   GET  LiveApi/Device/Remove            LiveID  (the owner only)
//   POST LiveApi/Device/Complete          LiveID  (the owner, a running broadcast)
//   GET  LiveApi/Device/GetLiveTypeList   -> LiveTypes ({LiveTypeID, Name})
//   POST LiveApi/Device/Add               multipart: Title, BeginTime, EndTime, IsShared,
//        UserGroupIDs, LiveTypeID, IsPublicShareEnable, the cover as part "live" -> Live
//   POST LiveApi/Device/Edit              the same with LiveID (the owner; the cover
//        part optional) -> Live
// The program adds an archive of ended broadcasts of every type (setting
// "TestbedHistoryBroadcasts", a count, default 0 here), enough to page, once
// per data folder with broadcast 1005 (starts two hours after that).
// Every one carries ValidationUsername and ValidationPassword (10000 when they
// do not fit). Unknown ids answer 1004 with a Message.

#include <memory>

#include "testbed/EndpointGroup.h"

namespace testbed {

std::unique_ptr<EndpointGroup> makeLiveEndpoints(School& school);

}  // namespace testbed
