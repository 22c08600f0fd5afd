// Placeholder translation unit for targets whose folder has no sources yet.
