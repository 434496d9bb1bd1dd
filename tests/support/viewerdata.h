#pragma once

#include <QStringList>

// Files on the headset's storage that belong to the viewer: an Uninstall removes all of them.
inline const QStringList viewerData{
    "UE4Game/VormixVRViewer/Saved/Config/Engine.ini",
    "UE4Game/VormixVRViewer/Content/Movies/intro.mp4",
    "UE4Game/UE4CommandLine.txt",
    "obb/com.Vormix.VormixViewer/main.1.com.Vormix.VormixViewer.obb",
    "Android/obb/com.Vormix.VormixViewer/main.1.obb",
    "Download/obb/com.Vormix.VormixViewer/patch.1.obb"};

// The five folders and files that hold them.
inline const QStringList viewerDataRoots{
    "UE4Game/VormixVRViewer", "UE4Game/UE4CommandLine.txt", "obb/com.Vormix.VormixViewer",
    "Android/obb/com.Vormix.VormixViewer", "Download/obb/com.Vormix.VormixViewer"};
