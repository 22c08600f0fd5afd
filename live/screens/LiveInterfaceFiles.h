#pragma once
// Registers the broadcast screens' interface files: the scene
// "LiveViewControllerInternal" of "Main" and the nibs "LiveCollectionViewCell"
// and "FindBBTableViewCell".

namespace live {

void registerLiveInterfaceFiles();

}  // namespace live
