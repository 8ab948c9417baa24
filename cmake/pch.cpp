// The source that carries the shared precompiled headers (cmake/KadenzoPch.cmake); no code of its own.
