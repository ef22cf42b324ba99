// The one file of the targets that compile the shared precompiled headers.
